// What happens when an exception escapes everything: the program ends at once, as the C++
// runtime's own handler would end it. That handler first prints the exception's type through
// the runtime's name demangler, about 40 KB of every self-extractor; the program catches
// every exception it throws, so that message would never be seen.
#include <cstdlib>
#include <exception>
#include <new>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The standard containers and strings report a length beyond their limit, an index out of
// range or a null text through these. The runtime's own versions build the standard's
// exception classes with their messages (a formatter, the exception classes and a second
// string type: about 4 KB); nothing in the program looks at an exception's type or message
// (the window manager's clean-ups catch everything alike, and what escapes ends the program
// as above), so a plain exception goes up the same way.
namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char*) { throw exception(); }
void __throw_logic_error(const char*) { throw exception(); }
void __throw_out_of_range_fmt(const char*, ...) { throw exception(); }
}  // namespace std
