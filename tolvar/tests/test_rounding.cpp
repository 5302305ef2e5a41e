// Every rounding point of r pinned by printed text: for each, series on
// which the tool's way of rounding and the nearest other way print
// different lines. The rows were found by searching random series against
// the model in r_model.h; each row is checked three ways here: the program
// prints the expected line, the model prints it too, and the model with the
// other way switched on prints something else.
//
// Choices that print alike on every input are not tested: the mean's
// quotient sum / n in single precision, or formed in double and then
// rounded, give the same float (double rounding of a quotient of two floats
// is exact).
//
// sqrt(sxx * syy) in double differs from sqrt(sxx) * sqrt(syy) in a double's
// last place at most; that reaches a printed digit only where the quotient
// lies within that of a single-precision rounding boundary and the two
// floats around it print differently, about once in 10^11 random series.
// Its rows were built instead: x = p, -p, q, -q, u, -u, 0, 0 against
// y = r, -r, s, -s, 0, 0, w, -w has exact sums, means 0 and sxy, sxx and syy
// free enough to search over (p, q, u, r, s, w).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "r_model.h"
#include "testsupport.h"
#include "tolvar.h"

namespace {

// The model switched to the named other way of rounding.
rmodel::way other(const std::string& name)
{
    rmodel::way w;
    if (name == "read_single")
        w.read_single = true;  // strtof, not strtod and then a rounding to float
    else if (name == "read_double")
        w.read_double = true;  // the value kept in double
    else if (name == "mean_wide_sum")
        w.mean_wide_sum = true;  // getavg's running sum in double
    else if (name == "mean_reciprocal")
        w.mean_reciprocal = true;  // getavg as sum * (1/n)
    else if (name == "diff_x")
        w.diff_single = 1;  // x[k] - xmean in single precision
    else if (name == "diff_y")
        w.diff_single = 2;  // y[k] - ymean in single precision
    else if (name == "prod_sxy")
        w.products_single = 1;  // sxy = sxy + float(dx*dy)
    else if (name == "prod_sxx")
        w.products_single = 2;  // sxx = sxx + float(dx*dx)
    else if (name == "prod_syy")
        w.products_single = 4;  // syy = syy + float(dy*dy)
    else if (name == "wide_sxy")
        w.sums_wide = 1;  // sxy kept in double
    else if (name == "wide_sxx")
        w.sums_wide = 2;  // sxx kept in double
    else if (name == "wide_syy")
        w.sums_wide = 4;  // syy kept in double
    else if (name == "roots_single")
        w.roots_single = true;  // sqrtf of each sum, their product in float
    else if (name == "root_prod")
        w.root_of_product = true;  // sqrt of sxx * syy in double
    else if (name == "root_prod_single")
        w.root_of_product_single = true;  // sqrt of float(sxx * syy): overflows
    else if (name == "quotient_wide")
        w.quotient_wide = true;  // r printed from the double quotient
    else if (name == "den_single")
        w.denominator_single = true;  // the division done in float
    else
        ADD_FAILURE() << "no such way: " << name;
    return w;
}

struct row {
    const char* other;  // the way of rounding that this row tells apart
    std::vector<std::string> x, y;
    const char* line;   // what tolvar prints
};

const row kRows[] = {
    {"read_single",
     {"1.0000002384185791015625", "1.0000005364418029785156251", "1.00000011920928955078125"},
     {"-2", "1", "-9"}, "r 0.806313\n"},
    {"read_single",
     {"1.00000059604644775390625", "1.0000000596046447753906251", "1.00000035762786865234375",
      "1.00000083446502685546875", "1.0000002384185791015625"},
     {"-1", "-9", "2", "-2", "-9"}, "r 0.617163\n"},
    {"read_double", {"5.699", "-3824", "-51.88"}, {"0.99", "-0.570", "4.813"}, "r 0.714540\n"},
    {"read_double",
     {"-3665", "-2020", "710.8", "6.623", "-4783"},
     {"1.079", "6.287", "5.159", "-99.61", "-48230"}, "r 0.676502\n"},
    {"mean_wide_sum",
     {"843.7", "0.963", "-106.5"},
     {"-96100", "-54420", "-44.26"}, "r -0.879343\n"},
    {"mean_wide_sum",
     {"-778800", "4.553", "6.68", "-87.36", "1025"},
     {"6.951", "660.0", "833", "-8.097", "-539.4"}, "r 0.183353\n"},
    {"mean_reciprocal",
     {"-86.71", "5.479", "3.101"},
     {"608100", "6.789", "900200"}, "r -0.220752\n"},
    {"mean_reciprocal",
     {"83740", "-881900", "-8.950", "-96.80", "-2.875"},
     {"-86.75", "-768800", "952600", "21.48", "-38490"}, "r 0.707148\n"},
    {"diff_x", {"42430", "7.944", "1.068"}, {"7608", "67800", "47.54"}, "r -0.409097\n"},
    {"diff_x",
     {"41.74", "-776.6", "898.9", "-8.703", "-5.525"},
     {"2648", "3.586", "-42.49", "7761", "-9.116"}, "r -0.038405\n"},
    {"diff_y", {"-38630", "-4394", "58.65"}, {"-45.98", "379", "630.4"}, "r 0.963467\n"},
    {"diff_y",
     {"719300", "-192.7", "633300", "-3.406", "-2.231"},
     {"-180.3", "39520", "9.683", "-978.8", "129200"}, "r -0.543872\n"},
    {"prod_sxy", {"2.003", "-30.82", "4617"}, {"0.149", "836900", "-873600"}, "r -0.875138\n"},
    {"prod_sxy",
     {"0.09", "-9304", "-90430", "-70.10", "503.7"},
     {"-5527", "78.81", "-792300", "-419", "7.341"}, "r 0.994383\n"},
    {"prod_sxx", {"8120", "-9.041", "2000"}, {"-2.168", "-353.9", "-4.978"}, "r 0.696184\n"},
    {"prod_sxx",
     {"-8149", "-4274", "858.0", "18.99", "12260"},
     {"1343", "550.1", "-41.86", "61.88", "-1448"}, "r -0.994302\n"},
    {"prod_syy", {"-31.87", "899500", "258.7"}, {"-732.5", "99790", "-394.9"}, "r 0.999996\n"},
    {"prod_syy",
     {"178600", "-8.989", "-536800", "606200", "875100"},
     {"33550", "-196.6", "413900", "5.580", "-910"}, "r -0.794957\n"},
    {"wide_sxy", {"-18.69", "88630", "67.64"}, {"9745", "50230", "3657"}, "r 0.992642\n"},
    {"wide_sxy",
     {"-186200", "-3206", "-578300", "8432", "-6.79"},
     {"-8.721", "-5.099", "59.6", "5.910", "-2.04"}, "r -0.885376\n"},
    {"wide_sxx", {"798.1", "4.619", "2807"}, {"0.677", "-835.5", "78.21"}, "r 0.769740\n"},
    {"wide_sxx",
     {"-98.97", "-183.5", "962.6", "-3.583", "-3817"},
     {"-753.8", "40.14", "4.483", "17.09", "-997"}, "r 0.767039\n"},
    {"wide_syy", {"34.9", "1.968", "15160"}, {"-9530", "-7254", "4.726"}, "r 0.973104\n"},
    {"wide_syy",
     {"8.259", "89.98", "7.606", "-28820", "305.2"},
     {"74.17", "-7900", "9.311", "30500", "29.71"}, "r -0.972902\n"},
    {"roots_single", {"5.208", "338.1", "55.97"}, {"62920", "-3080", "-818.1"}, "r -0.640986\n"},
    {"roots_single",
     {"619500", "-71.16", "2.279", "98.09", "-94030"},
     {"884.3", "-2168", "8500", "-415.8", "45050"}, "r -0.397058\n"},
    {"root_prod_single",
     {"-2.938", "-638800000", "-56080000000"},
     {"7015000000000", "8508", "-2383000000000000"}, "r 0.999973\n"},
    {"root_prod_single",
     {"990.1", "-9278000000000000", "-6532000000", "-7069000000000", "588.4"},
     {"-383300000000", "9908000000", "15560000000000", "-465000", "-616500000000"}, "r 0.229704\n"},
    {"quotient_wide",
     {"139000", "-63.74", "177600"},
     {"-19080", "778600", "-6.452"}, "r -0.973897\n"},
    {"quotient_wide",
     {"-939.9", "-8.927", "93170", "57110", "-389400"},
     {"-3140", "7197", "2.24", "87.77", "319000"}, "r -0.979810\n"},
    {"den_single", {"-729800", "-414800", "-8020"}, {"4824", "-949.3", "-302.3"}, "r -0.765269\n"},
    {"den_single",
     {"-152300", "243.6", "-64.79", "6912", "-3.007"},
     {"-839600", "-50360", "-54.70", "-513.5", "-217"}, "r 0.998090\n"},
    {"root_prod", {"100", "-100", "6", "-6", "72", "-72", "0", "0"},
     {"177", "-177", "42", "-42", "0", "0", "6", "-6"}, "r 0.799469\n"},
    {"root_prod", {"100", "-100", "6", "-6", "72", "-72", "0", "0"},
     {"354", "-354", "84", "-84", "0", "0", "12", "-12"}, "r 0.799469\n"},
};

std::string column_file(const std::vector<std::string>& values)
{
    std::string text;
    for (size_t k = 0; k < values.size(); ++k)
        text += std::to_string(k) + " " + values[k] + "\n";
    return text;
}

std::string tolvar_line(const std::vector<std::string>& x, const std::vector<std::string>& y)
{
    std::string a = column_file(x), b = column_file(y);
    FILE* fa = fmemopen(&a[0], a.size(), "r");
    FILE* fb = fmemopen(&b[0], b.size(), "r");
    ts::memout out, err;
    const int status = tolvar_run(fa, "a", fb, "b", out.f(), err.f());
    std::fclose(fa);
    std::fclose(fb);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.str(), "");
    return out.str();
}

TEST(RoundingOfR, EachRowTellsTheToolsWayFromTheNearestOther)
{
    for (const row& c : kRows) {
        ASSERT_EQ(c.x.size(), c.y.size());
        EXPECT_EQ(tolvar_line(c.x, c.y), c.line) << c.other;
        EXPECT_EQ(rmodel::r(c.x, c.y, rmodel::way{}), c.line) << c.other;
        EXPECT_NE(rmodel::r(c.x, c.y, other(c.other)), c.line) << c.other;
    }
}

TEST(RoundingOfR, EveryOtherWayHasItsRows)
{
    const char* ways[] = {"read_single", "read_double", "mean_wide_sum", "mean_reciprocal",
                          "diff_x", "diff_y", "prod_sxy", "prod_sxx", "prod_syy", "wide_sxy",
                          "wide_sxx", "wide_syy", "roots_single", "root_prod", "root_prod_single",
                          "quotient_wide", "den_single"};
    for (const char* w : ways) {
        int rows = 0;
        for (const row& c : kRows)
            rows += std::string(c.other) == w;
        EXPECT_GE(rows, 2) << w;
    }
}

} // namespace
