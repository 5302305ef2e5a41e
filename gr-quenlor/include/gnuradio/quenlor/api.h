/* gr-quenlor: the export attribute of the blocks' library. */
#ifndef INCLUDED_QUENLOR_API_H
#define INCLUDED_QUENLOR_API_H

#include <gnuradio/attributes.h>

#ifdef gnuradio_quenlor_EXPORTS
#define QUENLOR_API __GR_ATTR_EXPORT
#else
#define QUENLOR_API __GR_ATTR_IMPORT
#endif

#endif /* INCLUDED_QUENLOR_API_H */
