// Leak-checker suppressions for this test program: only GLib's one-time
// allocations (type registrations, the D-Bus worker thread and the thread
// pool behind asynchronous calls), which live until the process ends.

extern "C" const char* __lsan_default_suppressions() {
  return "";
}
