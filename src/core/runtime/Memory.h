#pragma once

namespace velka {

// Gives the pages of freed heap memory back to the system. Work that reads a whole library on a
// worker thread frees tens of megabytes in that thread's heap, which the allocator otherwise
// keeps for the life of the process. Takes a few milliseconds; call it off the main thread.
void returnFreeMemoryToSystem();

} // namespace velka
