/* Public C interface of the vanomir native library.
 *
 * The scalar routines take and return plain doubles and touch no shared
 * state, so native callers may use them from any thread. They are exported
 * from the shared library but not registered with R. */
#ifndef VANOMIR_H
#define VANOMIR_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANOMIR_API __attribute__((visibility("default")))
#else
#define VANOMIR_API
#endif

#ifdef __cplusplus
}
#endif

#endif
