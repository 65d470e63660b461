#pragma once

// The cores this process may run on (its CPU affinity, as taskset or a
// container's cpuset leave it), at least 1. std::thread::hardware_concurrency
// counts the machine's cores instead.
unsigned UsableCoreCount();
