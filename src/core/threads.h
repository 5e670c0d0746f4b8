// Plain OS threads for work that lives outside the async runtime.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace tbn {

// Starts a detached thread whose OS name is `name` cut to 15 bytes (the kernel's limit), at a
// character boundary. An exception escaping `body` is logged; it never ends the process.
void spawn_named_thread(std::string name, std::function<void()> body);
// The same thread for its starter to join.
std::thread start_named_thread(std::string name, std::function<void()> body);

// The OS name of the calling thread.
std::string current_thread_name();

// Ends the process with `code` once standard output is flushed (the log writes each record out
// as it goes), without running static destructors: the program's threads are never stopped one by
// one and may still be using them.
[[noreturn]] void end_process(int code);

}  // namespace tbn
