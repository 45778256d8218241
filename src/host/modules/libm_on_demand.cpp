// The four functions of the C maths library that tavro's linked-in libpng calls (it works out
// fixed-point values with them while writing a PNG). Nothing else in tavro needs libm, yet linking
// it would load it at every start, and most runs never write a PNG. These stand-ins load libm at
// their first call and hand over to its own functions, so every result is libm's.
//
// They are hidden: only the executable's own code binds to them, never a library (SDL and the
// rest of a frontend module's libraries keep calling libm's functions directly). The tests and
// tools link libm as usual.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// The symbols take libm's names through asm labels: the compiler's own built-in declarations of
// these names would not take the visibility.
#define TAVRO_LIBM_STAND_IN(name) __asm__(#name) __attribute__((visibility("hidden")))

namespace {

void* libm_function(const char* name) {
    static void* const libm = ::dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    void* function = libm ? ::dlsym(libm, name) : nullptr;
    if (function == nullptr) {
        std::fprintf(stderr, "tavro: cannot load %s from libm.so.6\n", name);
        std::abort();
    }
    return function;
}

template <typename Function>
Function* from_libm(const char* name) {
    return reinterpret_cast<Function*>(libm_function(name));
}

}  // namespace

extern "C" {

double stand_in_floor(double x) noexcept TAVRO_LIBM_STAND_IN(floor);
double stand_in_floor(double x) noexcept {
    static auto* const real = from_libm<double(double)>("floor");
    return real(x);
}

double stand_in_frexp(double x, int* exponent) noexcept TAVRO_LIBM_STAND_IN(frexp);
double stand_in_frexp(double x, int* exponent) noexcept {
    static auto* const real = from_libm<double(double, int*)>("frexp");
    return real(x, exponent);
}

double stand_in_modf(double x, double* whole) noexcept TAVRO_LIBM_STAND_IN(modf);
double stand_in_modf(double x, double* whole) noexcept {
    static auto* const real = from_libm<double(double, double*)>("modf");
    return real(x, whole);
}

double stand_in_pow(double x, double y) noexcept TAVRO_LIBM_STAND_IN(pow);
double stand_in_pow(double x, double y) noexcept {
    static auto* const real = from_libm<double(double, double)>("pow");
    return real(x, y);
}

}  // extern "C"
