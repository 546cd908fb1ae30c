#pragma once
// The dialog's text exchange: a fixed list of (control id, member string)
// pairs moved to the controls or back in template order, as one operation.

#include <string>
#include <utility>
#include <vector>

#include "common/toolkit/Toolkit.h"

namespace kelm {

class DataExchange {
 public:
  void Bind(int controlId, std::string& member) { bindings_.emplace_back(controlId, &member); }

  // toMembers false: members to controls; true: controls to members.
  void Update(IToolkit& toolkit, WindowId window, bool toMembers) const {
    for (const auto& [id, member] : bindings_) {
      if (toMembers)
        *member = toolkit.GetControlText(window, id);
      else
        toolkit.SetControlText(window, id, *member);
    }
  }

 private:
  std::vector<std::pair<int, std::string*>> bindings_;
};

}  // namespace kelm
