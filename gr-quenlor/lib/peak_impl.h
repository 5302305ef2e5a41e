/* gr-quenlor: the peak block's implementation (peak.h). */
#ifndef INCLUDED_QUENLOR_PEAK_IMPL_H
#define INCLUDED_QUENLOR_PEAK_IMPL_H

#include <gnuradio/quenlor/peak.h>

#include "block_stream.h"

namespace gr {
namespace quenlor {

class peak_impl : public block_stream_block<peak>
{
public:
    peak_impl();

    int general_work(int noutput_items,
                     gr_vector_int& ninput_items,
                     gr_vector_const_void_star& input_items,
                     gr_vector_void_star& output_items) override;

private:
    std::vector<float> d_spectra;  // kGroup spectra of ntotal floats
    std::vector<float*> d_power;   // the spectra of d_spectra
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_PEAK_IMPL_H */
