// Gives every declaration of the translation unit default visibility. The
// build compiles each source of Olvet's shared libraries after this file
// (a forced include, `-include`), so that the libraries export their API
// whatever -fvisibility the embedding project's flags put on the line and
// wherever they put it: the pragma overrides the option, and the position
// of an option among CMAKE_CXX_FLAGS, directory, global and interface
// options is CMake's to choose. It is never popped: it holds to the end
// of the translation unit. -fvisibility-inlines-hidden still hides inline
// functions, as the pragma leaves that option alone.

#pragma GCC visibility push(default)
