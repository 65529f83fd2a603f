// The benchmarks replace the global operator new with one that counts, to show that the
// receive path allocates nothing while a flood arrives. Link counting_new.cpp into the program.
#pragma once

// Heap allocations made by operator new since the program started.
long heapAllocations();
