#pragma once
// A PostgreSQL server of the test's own: a cluster made with initdb in a
// temporary folder, listening only on a unix socket there, stopped and
// removed with it. Run as root (as in containers), the server runs as the
// "postgres" user, which PostgreSQL insists on.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/emulator/TempFolder.h"

namespace kelm::records::test {

class PrivateCluster {
 public:
  PrivateCluster() {
    for (const auto& version : {"17", "16", "15", "14", "13"}) {
      const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
      if (std::filesystem::exists(bin + "/initdb")) bin_ = bin;
      if (!bin_.empty()) break;
    }
    if (bin_.empty()) {
      why_ = "no PostgreSQL server is installed (Debian's postgresql package)";
      return;
    }
    ::chmod(folder_.Path().c_str(), 0755);
    std::filesystem::create_directories(Data());
    std::filesystem::create_directories(Socket());
    as_ = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
    if (::geteuid() == 0) {
      if (std::system(("chown postgres " + Data() + " " + Socket()).c_str()) != 0) {
        why_ = "the server's folders cannot be given to the postgres user";
        return;
      }
    }
    if (!Run(bin_ + "/initdb -D " + Data() + " -A trust -U kelm --no-sync >/dev/null 2>&1")) {
      why_ = "initdb failed";
      return;
    }
    if (!Start()) why_ = "the server did not start";
  }
  ~PrivateCluster() {
    if (why_.empty()) Stop();
  }
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  // Why there is no server; empty when it runs.
  const std::string& Unavailable() const { return why_; }
  std::string ConnInfo(const std::string& database = "postgres") const {
    return "host=" + Socket() + " user=kelm dbname=" + database;
  }
  // The same as the URL a bench's settings give.
  std::string Url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + Socket() + "&user=kelm";
  }
  // A database of its own for one part of a test.
  bool CreateDatabase(const std::string& name) const {
    return std::system(("psql -q \"" + ConnInfo() + "\" -c 'CREATE DATABASE " + name + "' >/dev/null").c_str()) == 0;
  }
  bool Start() {
    return Run(bin_ + "/pg_ctl -D " + Data() + " -w -l " + Socket() + "/log -o \"-k " + Socket() +
               " -c listen_addresses= -c fsync=off\" start >/dev/null");
  }
  bool Stop() { return Run(bin_ + "/pg_ctl -D " + Data() + " -m fast -w stop >/dev/null"); }

 private:
  bool Run(const std::string& command) const { return std::system((as_ + command).c_str()) == 0; }
  std::string Data() const { return folder_.Path() + "/data"; }
  std::string Socket() const { return folder_.Path() + "/socket"; }

  emu::test::TempFolder folder_;
  std::string bin_, as_, why_;
};

}  // namespace kelm::records::test
