#pragma once
// The process-wide allocator settings of a program that moves large messages
// (the server and the workstation).
//
// A large reply (a list of a hundred thousand rows is some 30 MB of JSON)
// passes through buffers of its size: the packet, the frame, the socket's, the
// reader's. By default glibc maps each such buffer in fresh pages and unmaps it
// when it is freed, and its sliding threshold moves buffers between mappings
// and the heap from call to call; every first touch of a fresh page is a page
// fault, costly on a virtual machine. These settings keep buffers up to 32 MiB
// on the heap and let freed memory stay with the process (up to 128 MiB at the
// top of the heap) for the next large call to reuse.
//
// Call it first thing in main(), before any thread starts.

void RpcTuneAllocatorForLargeMessages();

// Gives the memory freed at the top and in the middle of the heap back to the
// system. The transports call it when a connection that carried a large
// message closes: what one client made the server hold does not stay with the
// process after the client has gone.
void RpcReturnFreedMemory();
