/* gr-quenlor: the spectrum block's implementation (spectrum.h). */
#ifndef INCLUDED_QUENLOR_SPECTRUM_IMPL_H
#define INCLUDED_QUENLOR_SPECTRUM_IMPL_H

#include <gnuradio/quenlor/power_spectrum.h>

#include "block_stream.h"

namespace gr {
namespace quenlor {

// Pairs the public spectrum interface with the shared stream grouping; forecast and tag moving
// come from the base, leaving the construction and the work loop here.
class power_spectrum_impl : public block_stream_block<power_spectrum>
{
public:
    power_spectrum_impl();

    int general_work(int noutput_items,
                     gr_vector_int& ninput_items,
                     gr_vector_const_void_star& input_items,
                     gr_vector_void_star& output_items) override;

private:
    // Owns no floats: the entries point into the output buffer of the current call.
    std::vector<float*> d_power;
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_SPECTRUM_IMPL_H */
