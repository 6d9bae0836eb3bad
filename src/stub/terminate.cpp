// What happens when an exception escapes everything: the program ends at once, as the C++
// runtime's own handler would end it. That handler first prints the exception's type through
// the runtime's name demangler, about 40 KB of every self-extractor; the program catches
// every exception it throws, so that message would never be seen.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
