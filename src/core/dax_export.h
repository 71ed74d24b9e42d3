/* The mark on the library's C entry points. Inside the library on POSIX it
   makes them visible, the one thing exported from a library built hidden;
   Windows lists its exports in the module definition instead. */
#ifndef DRAVELTAX_EXPORT_H
#define DRAVELTAX_EXPORT_H

#ifndef DAX_API
#if defined(DAX_BUILDING_LIBRARY) && !defined(_WIN32)
#define DAX_API __attribute__((visibility("default")))
#else
#define DAX_API
#endif
#endif

#endif
