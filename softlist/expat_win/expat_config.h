/* The configuration of expat for the builds of mess2rc that compile
   Debian's expat source itself: x86 and x86_64 are little-endian, and the
   features are those of Debian's own build (the DTD and namespace support
   its patches test with "#if XML_DTD == 1"). */
#ifndef EXPAT_CONFIG_H
#define EXPAT_CONFIG_H 1

#define BYTEORDER 1234
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_STAT_H 1
#define STDC_HEADERS 1
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1
#ifndef _WIN32
/* A Linux build of the same source (for another architecture than the
   system's): the hash salt from the system's random source. */
#define HAVE_GETRANDOM 1
#endif

#endif
