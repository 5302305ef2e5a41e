/* gr-quenlor: the peak frequency and start time of every block, as quenlor's
 * peak file holds them. */
#ifndef INCLUDED_QUENLOR_PEAK_H
#define INCLUDED_QUENLOR_PEAK_H

#include <gnuradio/block.h>
#include <gnuradio/quenlor/api.h>

namespace gr {
namespace quenlor {

/*!
 * \brief The peak frequency of each block of 256 complex samples, with the
 * value quenlor's peak file holds, and the block's start time.
 * \ingroup quenlor
 *
 * \details
 * Input: a stream of complex float samples. Output 0: one float per 256
 * input samples, the frequency in Hz of the block's strongest bin, the
 * single-precision value that quenlor's peak file prints ("%f" of it is the
 * second column of the peak-file line). The spectrum is quenlor's own (mean
 * removal, the transform, the power); of equal bins the lowest index wins, a
 * NaN power is never chosen, and a block with no bin of positive power gives
 * 0. Output 1 (optional; leave it unconnected when not needed): the block's
 * start time in seconds as the peak file's first column holds it, (256 * k)
 * * 3.125e-05 s rounded to single precision for block k: 0, 0.008, ...,
 * 0.792 for blocks 0 to 99. The block index k itself is the item's index on
 * either output. A single-precision time holds 24 bits: past 2^17 s (36
 * hours) of stream two blocks apart can have the same start time; count
 * blocks by item index there.
 *
 * Blocks are counted from the stream's start and never end, as in
 * gr::quenlor::power_spectrum: when the stream ends inside a block, that block is
 * filled up with 0+0i and analysed, as quenlor does.
 *
 * Rate: the frequencies and times are those quenlor prints at its fixed
 * 32,000 samples/s (bin step 124.999992 Hz, blocks 0.008 s apart). A
 * flowgraph at another rate R gets the same numbers for its samples, which
 * then stand for R / 32000 times the frequency and 32000 / R times the time:
 * resample the stream to 32,000 samples/s before this block to measure the
 * signal in quenlor's terms, or scale both outputs downstream to label them
 * at the flowgraph's own rate.
 */
class QUENLOR_API peak : virtual public gr::block
{
public:
    typedef std::shared_ptr<peak> sptr;

    /*!
     * \brief Makes a peak block: complex samples in, the peak frequency of
     * every block out (and on the optional second output its start time).
     */
    static sptr make();
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_PEAK_H */
