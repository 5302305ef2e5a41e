/* gr-quenlor: the listing and the peak file that quenlor -f writes, from a
 * stream. */
#ifndef INCLUDED_QUENLOR_SINK_H
#define INCLUDED_QUENLOR_SINK_H

#include <gnuradio/quenlor/api.h>
#include <gnuradio/sync_block.h>

#include <string>

namespace gr {
namespace quenlor {

/*!
 * \brief Writes the listing and the peak file that `quenlor -f RECORDING`
 * writes for the stream's first 100 blocks of 256 samples.
 * \ingroup quenlor
 *
 * \details
 * Input: a stream of complex float samples. The sink keeps the first 25,600
 * samples and then writes two files, each byte for byte what quenlor writes
 * for a recording that holds those samples and is named \p recording:
 * - \p listing: quenlor's standard output (its trace lines with the name
 *   \p recording, block 1's spectrum listing and one "# Power Spectrum"
 *   line per block);
 * - \p peak_file: the peak file, one "time frequency" line per block; when
 *   empty, the name quenlor gives it, "t" and the base name of
 *   \p recording from its first "." on, in the current directory.
 *
 * The files are written with quenlor's own routines, and as quenlor's
 * results are committed: each is written under a temporary name beside its
 * place and then renamed onto it, so that a reader never sees a partial file
 * and a failure leaves an earlier file at that name as it was. Samples after
 * the first 25,600 are consumed and ignored, so that the sink never holds up
 * the rest of the flowgraph.
 *
 * A stream that ends (or a flowgraph that stops) before 25,600 samples gets,
 * when the sink stops, the files quenlor writes for a recording of that
 * length: a block cut short is filled up with 0+0i, blocks with no sample
 * are not analysed, and the sink logs quenlor's warning that fewer than 100
 * blocks were analysed. A stream without a single sample writes nothing and
 * logs an error, as quenlor fails on a recording without a sample. A file
 * that cannot be written is logged as an error and leaves nothing at its
 * name. written() and error() tell a program what happened.
 *
 * Rate: the frequencies and times are those quenlor prints at its fixed
 * 32,000 samples/s (bin step 124.999992 Hz, blocks 0.008 s apart), whatever
 * the flowgraph's rate. To get quenlor's numbers for a signal sampled at
 * another rate, resample the stream to 32,000 samples/s before this sink
 * (for example with a rational resampler); otherwise the files hold
 * quenlor's numbers for the samples as if they were 3.125e-05 s apart.
 */
class QUENLOR_API sink : virtual public gr::sync_block
{
public:
    typedef std::shared_ptr<sink> sptr;

    /*!
     * \brief Makes a sink.
     * \param recording the recording's name, as quenlor would be given it
     *        after -f: printed in the listing's trace lines, and naming the
     *        peak file when \p peak_file is empty. Not opened.
     * \param listing the path of the listing (quenlor's standard output).
     * \param peak_file the path of the peak file; empty for quenlor's name.
     * Throws std::invalid_argument for an empty \p recording or \p listing,
     * or when both files would have the same path.
     */
    static sptr make(const std::string& recording,
                     const std::string& listing,
                     const std::string& peak_file = "");

    //! True once both files of this run have been written.
    virtual bool written() const = 0;

    //! The error of this run, or an empty string.
    virtual std::string error() const = 0;

    //! The path the peak file is written to.
    virtual std::string peak_path() const = 0;
};

} // namespace quenlor
} // namespace gr

#endif /* INCLUDED_QUENLOR_SINK_H */
