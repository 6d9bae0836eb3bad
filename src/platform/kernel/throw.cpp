/*
 * Raises a C++ exception that carries the catch buffer and code.
 */
#include "platform/win16.h"

void Throw(const CATCHBUF* buf, int code) { throw W16Throw{buf, code}; }
