#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

// The C++ runtime reports a misuse of its containers (a length past
// max_size, an index out of range) by throwing length_error or out_of_range,
// whose messages are kept in a second, reference-counted string type; those
// throws alone bring in some 30 KiB of the runtime's string code. The
// launcher catches only its own launch_error and bad_alloc at its entry point,
// so any other exception ends it through terminate anyway. Linked
// statically, these definitions take the library's place: a length beyond
// what can be allocated is reported as running out of memory, as it is, and
// a misuse that is a fault of the code ends the process at once, as an
// uncaught exception would.
namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char*) { throw bad_alloc(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_bad_exception() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
}  // namespace std
