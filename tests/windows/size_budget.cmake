# Build check: launcher.exe, resources included, stays within its size budget.
# Usage: cmake -DEXECUTABLE=<path> -DBUDGET=<bytes> -P size_budget.cmake
file(SIZE "${EXECUTABLE}" size)
if(size GREATER BUDGET)
    message(FATAL_ERROR "${EXECUTABLE} is ${size} bytes, over its budget of ${BUDGET} bytes")
endif()
message(STATUS "${EXECUTABLE}: ${size} bytes, budget ${BUDGET} bytes")
