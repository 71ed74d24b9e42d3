/* The fixed identifiers of the type library, the interface and the class.
   They never change between builds. */
#ifndef DRAVELTAX_GUIDS_H
#define DRAVELTAX_GUIDS_H

#include "automation/automation_types.h"

/* {97404A34-A56B-4716-ABE2-C6BB1485248F} */
#define DAX_LIBID_INIT                               \
  {                                                  \
    0x97404A34, 0xA56B, 0x4716, {                    \
      0xAB, 0xE2, 0xC6, 0xBB, 0x14, 0x85, 0x24, 0x8F \
    }                                                \
  }
/* {1906F091-74EC-434F-B50E-0E772E535D41} */
#define DAX_IID_IFUNC_INIT                           \
  {                                                  \
    0x1906F091, 0x74EC, 0x434F, {                    \
      0xB5, 0x0E, 0x0E, 0x77, 0x2E, 0x53, 0x5D, 0x41 \
    }                                                \
  }
/* {F7067FE7-8DEA-41FD-A155-9D39BE9C6ADE} */
#define DAX_CLSID_FUNC_INIT                          \
  {                                                  \
    0xF7067FE7, 0x8DEA, 0x41FD, {                    \
      0xA1, 0x55, 0x9D, 0x39, 0xBE, 0x9C, 0x6A, 0xDE \
    }                                                \
  }

/* Being static, each source file that includes this header gets its own copy, so nothing has to be
   linked in. Code must therefore compare these GUIDs by value, since their addresses differ from
   file to file. */
static const GUID LIBID_DraveltAX DAX_UNUSED = DAX_LIBID_INIT;
/* In Data4 the first two bytes are the text's fourth group and the other six its last: 0xB5, 0x0E
   reads as B50E, then 0x0E to 0x41 as 0E772E535D41. */
static const GUID IID_IFunc DAX_UNUSED = DAX_IID_IFUNC_INIT;
/* C does not accept a const object as the initializer of another static one, so a C table that
   stores this value needs DAX_CLSID_FUNC_INIT itself. */
static const GUID CLSID_Func DAX_UNUSED = DAX_CLSID_FUNC_INIT;

#endif
