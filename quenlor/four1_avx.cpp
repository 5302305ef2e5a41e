// The transform's arithmetic compiled with AVX; four1 calls it only on
// processors that have AVX. The results are bit for bit the baseline's.
#include "four1_core.h"

void four1_avx(float* data, int nn, int sign)
{
    four1_core(data, nn, sign);
}
