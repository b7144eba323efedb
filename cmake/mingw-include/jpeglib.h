// JUCE includes jpeglib.h inside a namespace of its own and then names that
// namespace's `boolean`. libjpeg-turbo's Windows configuration leaves the type
// to the system headers (rpcndr.h, already read by then, declares it as
// unsigned char, the width the library was built with), so the namespace
// would have none: declare the same type there.
typedef unsigned char boolean;
#include_next <jpeglib.h>
