/* DAX_API marks the C functions the library exports. On Windows the module
   definition file (generated from server/exports.cmake) names every export,
   so the mark stays empty there: the library links into test programs as it stands, and a
   client's calls go through the import library. Elsewhere the library hides
   every symbol it does not mark. Free of any system header. */
#ifndef DRAVELTAX_DAX_API_H
#define DRAVELTAX_DAX_API_H

#if defined(DAX_BUILDING_LIBRARY) && !defined(_WIN32)
#define DAX_API __attribute__((visibility("default")))
#else
#define DAX_API
#endif

#endif
