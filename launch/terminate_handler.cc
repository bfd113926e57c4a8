#include <cstdlib>

// The C++ runtime's default terminate handler prints the name of the
// uncaught exception type, and demangling that name brings in some 45 KiB of
// code. The launcher catches everything it throws at its entry point, and it
// has no console to print on anyway, so ending at once is all that is
// needed. Linked statically, this definition takes the library's place.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
