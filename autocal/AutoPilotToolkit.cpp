/*
 * Sits over the real toolkit so that an engaged listener hears what window handlers have done and
 * answers boxes in the operator's place. CreateDialogWindow gives the inner toolkit a Relay
 * instead of the handler, and the relay forwards a call before it reports. Sweep frees relays
 * later, once their window is destroyed and their calls have returned. The listener is held twice:
 * one pointer for the UI thread without a lock, one under boxMutex_ for boxes from other threads.
 */
#include "autocal/AutoPilotToolkit.h"

namespace kelm::autocal {

// Stands between a window and its handler: everything goes on to the handler
// first, and then the engaged run hears what was dealt with.
class AutoPilotToolkit::Relay final : public IWindowHandler {
 public:
  Relay(AutoPilotToolkit& pilot, IWindowHandler& handler, int templateId)
      : pilot_(pilot), handler_(handler), templateId_(templateId) {}

  bool OnInitDialog(WindowId self) override {
    // Set before the handler runs, since a command it triggers during its initialisation is
    // already reported with this id.
    window_ = self;
    InCall call(*this);
    const bool result = handler_.OnInitDialog(self);
    // The listener is looked up after the handler returns, because the handler itself may engage
    // or disengage a run.
    if (IPilotListener* l = pilot_.Listener()) l->WindowCreated(self, templateId_);
    return result;
  }
  bool OnCommand(int id) override {
    InCall call(*this);
    const bool handled = handler_.OnCommand(id);
    if (IPilotListener* l = pilot_.Listener())
      l->AfterHandled(window_, WM_COMMAND, static_cast<std::uintptr_t>(id));
    return handled;
  }
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
    InCall call(*this);
    const std::intptr_t result = handler_.OnMessage(msg, wParam, lParam);
    if (IPilotListener* l = pilot_.Listener()) l->AfterHandled(window_, msg, wParam);
    return result;
  }
  void OnSysCommand(unsigned id) override {
    InCall call(*this);
    handler_.OnSysCommand(id);
  }
  void OnInitMenuPopup(MenuId popup, int position, bool systemMenu) override {
    InCall call(*this);
    handler_.OnInitMenuPopup(popup, position, systemMenu);
  }
  void OnHScroll(int controlId, int code, int position) override {
    InCall call(*this);
    handler_.OnHScroll(controlId, code, position);
    // A scroll is reported with message 0: the listener learns that something was handled, not
    // what.
    if (IPilotListener* l = pilot_.Listener()) l->AfterHandled(window_, 0, 0);
  }
  void OnVScroll(int controlId, int code, int position) override {
    InCall call(*this);
    handler_.OnVScroll(controlId, code, position);
    if (IPilotListener* l = pilot_.Listener()) l->AfterHandled(window_, 0, 0);
  }
  void OnDestroy() override {
    InCall call(*this);
    handler_.OnDestroy();
    // Only marked here, as this very call still runs inside the relay; a later Sweep frees it.
    destroyed_ = true;
    if (IPilotListener* l = pilot_.Listener()) l->WindowDestroyed(window_);
  }

  bool Removable() const { return destroyed_ && depth_ == 0; }

 private:
  // A relay is never freed while one of its calls is on the stack.
  struct InCall {
    // A count and not a flag, because calls nest: a command whose handler opens a modal loop can
    // receive further messages before it returns.
    explicit InCall(Relay& r) : relay(r) { ++relay.depth_; }
    ~InCall() { --relay.depth_; }
    Relay& relay;
  };

  AutoPilotToolkit& pilot_;
  IWindowHandler& handler_;
  int templateId_;
  WindowId window_ = kNoWindow;
  int depth_ = 0;
  bool destroyed_ = false;
};

AutoPilotToolkit::AutoPilotToolkit(IToolkit& inner) : inner_(inner) {}

AutoPilotToolkit::~AutoPilotToolkit() = default;

void AutoPilotToolkit::Engage(IPilotListener& listener) {
  uiListener_ = &listener;
  std::lock_guard guard(boxMutex_);
  boxListener_ = &listener;
}

void AutoPilotToolkit::Disengage() {
  uiListener_ = nullptr;
  // AnswerBox runs under this same lock, so after this block no box can reach the listener and it
  // may be destroyed. A listener that disengaged from inside its own answer would deadlock.
  std::lock_guard guard(boxMutex_);
  boxListener_ = nullptr;
}

bool AutoPilotToolkit::Engaged() const { return uiListener_ != nullptr; }

void AutoPilotToolkit::Sweep() {
  for (auto it = relays_.begin(); it != relays_.end();)
    it = it->second->Removable() ? relays_.erase(it) : std::next(it);
}

WindowId AutoPilotToolkit::CreateDialogWindow(const DialogTemplate& tmpl, IWindowHandler& handler,
                                              WindowId parent) {
  Sweep();
  auto relay = std::make_unique<Relay>(*this, handler, tmpl.templateId);
  Relay& made = *relay;
  // Stored before the window is made, because OnInitDialog can arrive during creation. The
  // reference stays valid: moving the unique_ptr does not move the relay.
  relays_.emplace(nextRelay_++, std::move(relay));
  return inner_.CreateDialogWindow(tmpl, made, parent);
}

int AutoPilotToolkit::RunModalLoop(WindowId window) {
  const int result = inner_.RunModalLoop(window);
  Sweep();
  return result;
}

void AutoPilotToolkit::DestroyWindow(WindowId window) {
  inner_.DestroyWindow(window);
  Sweep();
}

int AutoPilotToolkit::MessageBox(WindowId owner, const std::string& text, BoxButtons buttons,
                                 BoxIcon icon) {
  {
    // Held while the run answers, so that it cannot disengage under a box
    // asked on a worker; the answer itself never waits for the UI thread.
    std::lock_guard guard(boxMutex_);
    if (boxListener_ != nullptr) return boxListener_->AnswerBox(text, buttons, icon);
  }
  // Asked after the lock is released; a real box waits for a person and would hold up Engage and
  // Disengage meanwhile.
  return inner_.MessageBox(owner, text, buttons, icon);
}

std::optional<std::string> AutoPilotToolkit::FileDialog(const FileDialogRequest& request) {
  {
    std::lock_guard guard(boxMutex_);
    if (boxListener_ != nullptr) return boxListener_->AnswerFileDialog(request);
  }
  return inner_.FileDialog(request);
}

}  // namespace kelm::autocal
