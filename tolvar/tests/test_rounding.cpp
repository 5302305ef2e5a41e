// Every rounding point of r pinned by printed text: for each, series on
// which the tool's way of rounding and the nearest other way print
// different lines. The rows were found by searching random series against
// the model in r_model.h (search_rounding.cpp does it); each row is checked
// three ways here: the program prints the expected line, the model prints
// it too, and the model with the other way switched on prints something
// else.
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
     {"1.0000002384185791015625", "1.0000005364418029785156251", "1.000000476837158203125"},
     {"-2", "1", "-6"}, "r -0.077498\n"},
    {"read_single",
     {"1", "1.0000002980232238769531251", "1", "1.00000035762786865234375",
      "1.00000083446502685546875"},
     {"4", "-6", "-9", "2", "-2"}, "r 0.101559\n"},
    {"read_double", {"3.568", "-1.362", "-37.3"}, {"376", "-5488", "96800"}, "r -0.986941\n"},
    {"read_double",
     {"-2985", "-80310", "33890", "-626700", "-24460"},
     {"-8.167", "220.9", "2353", "9.187", "3.488"}, "r 0.367733\n"},
    {"mean_wide_sum", {"-0.242", "-7040", "500.9"}, {"-61.5", "-45.00", "-39.87"}, "r -0.233031\n"},
    {"mean_wide_sum",
     {"98030", "20190", "50.47", "-263200", "-623.6"},
     {"809.4", "1.809", "-255.1", "-292600", "-95.74"}, "r 0.956230\n"},
    {"mean_reciprocal", {"3.340", "39090", "1453"}, {"292.3", "4200", "37.21"}, "r 0.996183\n"},
    {"mean_reciprocal",
     {"582800", "909.4", "-408100", "-725.1", "-503700"},
     {"384700", "74.30", "8490", "-4.611", "7.327"}, "r 0.838555\n"},
    {"diff_x", {"-57750", "-74600", "-867800"}, {"-861000", "-239900", "-24.17"}, "r -0.727808\n"},
    {"diff_x",
     {"5.681", "718.6", "99490", "429200", "39.85"},
     {"-38760", "-76810", "63570", "83.98", "-1.366"}, "r 0.304211\n"},
    {"diff_y", {"11.25", "-2.918", "2619"}, {"-11.94", "-44.50", "-0.187"}, "r 0.708351\n"},
    {"diff_y",
     {"84720", "-2905", "-7.526", "840700", "-518.8"},
     {"79.22", "740700", "-1.722", "488.7", "969500"}, "r -0.453251\n"},
    {"prod_sxy", {"156.4", "-83150", "-83580"}, {"5770", "264.5", "78400"}, "r -0.448326\n"},
    {"prod_sxy",
     {"172.8", "-0.821", "-108.8", "-20.25", "46.91"},
     {"-44840", "68700", "-77600", "864.0", "997.7"}, "r 0.070042\n"},
    {"prod_sxx", {"-66.00", "-475800", "5.669"}, {"-7.375", "150100", "2128"}, "r -0.999922\n"},
    {"prod_sxx",
     {"-0.678", "3.74", "860.2", "-32.16", "86.10"},
     {"677300", "-78990", "-3.495", "-3085", "-62020"}, "r -0.212339\n"},
    {"prod_syy", {"-13.61", "5772", "-2.1"}, {"449", "-24530", "-7.462"}, "r -0.999899\n"},
    {"prod_syy",
     {"-8598", "-6.880", "432700", "-800600", "36400"},
     {"-4322", "62.37", "84.07", "-64990", "-9398"}, "r 0.928928\n"},
    {"wide_sxy", {"1.852", "-71.02", "977000"}, {"52220", "99700", "-704"}, "r -0.881277\n"},
    {"wide_sxy",
     {"-1830", "43700", "-611.1", "17680", "-539900"},
     {"-2.004", "-3.589", "-33.71", "50.31", "-90.93"}, "r 0.820331\n"},
    {"wide_sxx", {"-9.275", "46430", "-255100"}, {"-2.56", "-57.50", "73110"}, "r -0.989813\n"},
    {"wide_sxx",
     {"-22020", "-139200", "-6808", "-56.17", "-51800"},
     {"-53100", "9.417", "-816200", "-593.7", "12230"}, "r -0.385068\n"},
    {"wide_syy", {"-2.617", "5.83", "423.8"}, {"-8.065", "-5.626", "-85720"}, "r -0.999850\n"},
    {"wide_syy",
     {"-50240", "763.5", "-591000", "562400", "9382"},
     {"-32.29", "24.80", "-1290", "3348", "10.21"}, "r 0.944462\n"},
    {"roots_single", {"-8.488", "-619.5", "0.475"}, {"73.92", "1530", "752600"}, "r 0.509438\n"},
    {"roots_single",
     {"-6349", "2.04", "-26.32", "-110.9", "4980"},
     {"25890", "-52.84", "769.5", "627700", "505400"}, "r 0.530103\n"},
    {"root_prod_single",
     {"8117000000000000", "370200000000000", "21.34"},
     {"9123000000", "-2916000000000", "-837500000000000"}, "r 0.537126\n"},
    {"root_prod_single",
     {"6900000", "73500", "-9630000000", "-84110000000", "90280000"},
     {"-55180000000", "53800", "2385000000000", "508.4", "20080"}, "r 0.130882\n"},
    {"quotient_wide", {"-56670", "9.046", "-3.530"}, {"597.0", "64.25", "-6.543"}, "r -0.994208\n"},
    {"quotient_wide",
     {"-376.2", "-480400", "86.64", "-43.8", "555400"},
     {"-7380", "-8.198", "-996.7", "30.4", "-340400"}, "r -0.828036\n"},
    {"den_single", {"-629700", "63.69", "49.2"}, {"-62540", "73770", "-30000"}, "r 0.684707\n"},
    {"den_single",
     {"93640", "-781400", "27900", "37390", "-262500"},
     {"-17.40", "608900", "22.23", "-1.821", "1.73"}, "r -0.924901\n"},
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
