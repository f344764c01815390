#pragma once
// Starts a helper server (Xvfb, cupsd) for a test so that it can never
// outlive the test: it gets SIGTERM when the test process dies, and its
// output goes to a file, never to the pipe the test runner reads.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tillora::shell::testing {

// Runs `path` with `args` (argv[0] included); -1 when fork fails. `keep_fd`
// stays open in the child (for example the write end of a -displayfd pipe).
inline pid_t spawn_server(const std::string& path, const std::vector<std::string>& args,
                          const std::string& log_path = "/dev/null", int keep_fd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls from here on.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);  // the test already died
  const int null_in = ::open("/dev/null", O_RDONLY);
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null_in < 0 || log < 0) ::_exit(127);
  ::dup2(null_in, 0);
  ::dup2(log, 1);
  ::dup2(log, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep_fd) ::close(fd);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

// Stops a server started by spawn_server and waits for it.
inline void stop_server(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = 0;
}

}  // namespace tillora::shell::testing
