// Random expressions (tests/server/synthesis/gen_expr_cases.py) parsed and
// evaluated here must match, to the bit, Python's evaluation of the same
// trees through the C math library, and print as the generator predicts.
// Their derivatives agree between deval and the derivative trees, and with
// finite differences wherever the function is smooth there.
#include "server/synthesis/FunctionParser.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace FuncParser;

namespace {

// One row drives two tests. The text is parsed, the three variable values are stored in the
// leaves, and the tree must then give exactly this value and this printed form. The derivative
// test takes only the text and the variable values. Rows are filled by position, so a change to
// the field order must be made in the table too.
struct ExpressionCase {
    // The texts fix the grammar as well as the arithmetic. Names may be shortened (ta is tan, lo
    // is log), and a function without parentheses takes just the next operand, so "lo   z/2.19836"
    // is log(z) / 2.19836. Powers group from the left: y ^ 2 ^0.5 is pow(pow(y, 2), 0.5). A
    // leading minus binds tighter than a power, so "- cos( z  /x  )^ 2" squares the negated
    // cosine.
    const char* text;
    // Written as hexadecimal floating literals, which name the binary value exactly, so no decimal
    // rounding can shift an input by a last bit. A row gives all three values even when its text
    // uses fewer, as in "sqrt( 2)".
    double x, y, z;
    // The sign of zero counts: "sin(\t-0)" expects -0x0.0p+0, because -1 * 0 is negative zero and
    // the sine keeps its sign, while "7*0" expects positive zero.
    double value;
    // Numbers appear with six significant digits (18.70298 becomes 18.703) and differences as sums
    // with -1 * in front of the second term. Products lose their grouping: x * (z * 0.5) prints as
    // x * z * 0.5. Evaluating this text can therefore give a slightly different value from the
    // tree's own.
    const char* printed;
};

// Output of gen_expr_cases.py.
const ExpressionCase kCases[] = {
    {"t( 1e-3 )  +  y",
     0x1.61b06292591d6p+1, -0x1.3f58ff8e8f1d4p+1, -0x1.803b2b7c079a2p-1, -0x1.3f383af231f97p+1,
     "(tan(0.001) + y)"},
    {"( 18.70298*\t0.604746) ^\t0.5*(z * (\tx  +z\t))",
     0x1.ef3fd84e9b7c7p+1, -0x1.4197d136f5e8fp+0, 0x1.1a27215cfbfc4p-1, 0x1.0626652ebd7b7p+3,
     "pow(18.703 * 0.604746, 0.5) * z * (x + z)"},
    {"ta  (1e-3)",
     0x1.40e757759f959p-1, -0x1.91b191db1c72ep+0, 0x1.cb894e283d278p-1, 0x1.0624e2e91ebe4p-10,
     "tan(0.001)"},
    {"c  (\t7.41  /  x\t) + x\t*\t( z*\t0.5)",
     0x1.c355e44a15e23p+1, 0x1.3e9abe8f23d02p+1, -0x1.aea4f9b778a70p-2, -0x1.3f617f61aa73cp+0,
     "(cos(7.41 / (x)) + x * z * 0.5)"},
    {"18.514 ^2+\t(  x -\tx)",
     0x1.26474599ceb04p-1, -0x1.223aefdad9200p-2, -0x1.b21f58929b01cp-1, 0x1.56c4a87e38eb0p+8,
     "(pow(18.514, 2) + (x + -1 * x))"},
    {"z- (1.494  - z )",
     0x1.dfaa10b886ff0p-2, 0x1.0b6467327b4d8p-1, 0x1.46b461bb88f48p-3, -0x1.2cc9b045571afp+0,
     "(z + -1 * (1.494 + -1 * z))"},
    {"ta(  3.14159)",
     0x1.b670f26db4cb6p+1, 0x1.76b95fbf82cc8p+0, -0x1.3d66aac70eab8p-1, -0x1.6428a6aa4a2fcp-19,
     "tan(3.14159)"},
    {"e  (  13.0^ z )",
     0x1.76910f1e48126p+1, 0x1.9bf798ea8b258p+0, -0x1.f64787cf81764p-2, 0x1.542460a1fb276p+0,
     "exp(pow(13, z))"},
    {"z\t/z  * (12.66- y  )",
     0x1.2a67ef89a30efp-1, 0x1.c39ef1285c700p-5, 0x1.57aff0b910c54p-1, 0x1.935b1960c328bp+3,
     "z / (z) * (12.66 + -1 * y)"},
    {"x  ^  2",
     0x1.86f6eba892700p+1, 0x1.e145bf1294c70p-1, 0x1.2f2b9da880660p-4, 0x1.2a8aa217af8adp+3,
     "pow(x, 2)"},
    {"( 1.0+17.884)\t*\tz ^  2",
     0x1.c0264740bca9dp+1, -0x1.2f697bed07750p-1, -0x1.cb944d85ba9bcp-2, 0x1.e6e2278603b93p+1,
     "(1 + 17.884) * pow(z, 2)"},
    {"co  (  co (z\t)  *  (x\t*  x-(x- y)\t) ^ 0.5 )",
     0x1.fff4b38503282p+1, -0x1.aacf2125f0d3dp+0, -0x1.7950314df06d4p-2, -0x1.fac1bbf58e374p-1,
     "cos(cos(z) * pow((x * x + -1 * (x + -1 * y)), 0.5))"},
    {"sqrt( 2)",
     0x1.9dbd61123efa7p+1, 0x1.767add5ade76ep+1, 0x1.5eb772708ba66p-1, 0x1.6a09e667f3bcdp+0,
     "sqrt(2)"},
    {"lo   z/2.19836",
     0x1.8b92f0bb27174p+1, 0x1.58635625af788p-1, 0x1.005aa16877468p-2, -0x1.428c1de781c0cp-1,
     "log(z) / (2.19836)"},
    {"( si (y -x)-\tz* z\t)/(  5.968/  z  -ta \tz\t- -  (  x\t^\t2))",
     0x1.8195a4f281647p+1, 0x1.77d9cf987a604p+0, -0x1.ab638b6937c36p-1, -0x1.1ec530a3dbadep-1,
     "(sin((y + -1 * x)) + -1 * z * z) / (((5.968 / (z) + -1 * tan(z)) + -1 * -1 * pow(x, 2)))"},
    {"- 0x10*\t(si(\ty)\t*(13.08886  -\tcos   1e-3)\t)",
     0x1.af11d5b238b97p-4, -0x1.00da7ffe3e174p+1, -0x1.92de76a9c48c0p-1, 0x1.5eacb05893075p+7,
     "-1 * 16 * sin(y) * (13.0889 + -1 * cos(0.001))"},
    {"z\t* 8.3  * y ^2",
     0x1.605afcf1edf7dp+0, 0x1.869c3e4910bfcp-1, 0x1.34b09b0ccf094p-1, 0x1.74cf74b8ea015p+1,
     "z * 8.3 * pow(y, 2)"},
    {"(  x * y *  (6.02e1*9.7163 ))  ^\tcos   y",
     0x1.a4526743e8490p-1, 0x1.4f7cba3dce132p+1, 0x1.f3f204d926cf0p-3, 0x1.0c1a4f0cbf7a5p-9,
     "pow(x * y * 60.2 * 9.7163, cos(y))"},
    {"(  8.0  -  10  )/ sqrt(z\t)",
     0x1.9dd0e4d8f9b6cp+1, 0x1.87750b7037380p-3, 0x1.31f33bd2777f0p-3, -0x1.4b2b40ef54870p+2,
     "(8 + -1 * 10) / (sqrt(z))"},
    {"ex  -  (y ^ 2\t+\tsin y) /\t14.15652",
     0x1.53a8a352d18c9p+1, -0x1.104add50cba16p+1, 0x1.d05533d5f7bdcp-2, 0x1.d4d589dd291edp-10,
     "exp(-1 * (pow(y, 2) + sin(y))) / (14.1565)"},
    {"tan c( 0.1^  3*x)+ sq\t(1.5e+2)",
     0x1.cd987efd88f02p+0, -0x1.492a682d0a4dep+0, 0x1.52cf930fc452ap-1, 0x1.b9c1569ca2b80p+3,
     "(tan(cos(pow(0.1, 3) * x)) + sqrt(150))"},
    {"x/y\t+  (  10.5097 +z  )",
     0x1.9233e0aadea07p-1, 0x1.4cc735db0a420p-4, -0x1.95e4d3be2dbf0p-3, 0x1.3fb00882357c7p+4,
     "(x / (y) + (10.5097 + z))"},
    {"c( ( y  -  z  )\t*x*tan(z  +  x) )",
     0x1.bd31386dd9384p+0, 0x1.6d1d7e27f9c00p-4, -0x1.3e0a840964c64p-1, -0x1.a590231591426p-1,
     "cos((y + -1 * z) * x * tan((z + x)))"},
    {"(13.65+\tz)  /\tx",
     0x1.d055369c8f3aep+0, 0x1.62dff879bf4f2p+1, -0x1.d8cdd6a931e14p-1, 0x1.c10e901343907p+2,
     "(13.65 + z) / (x)"},
    {"exp   2.25*  (\tx\t/\t9.951 )",
     0x1.5bde13d9604f7p+0, -0x1.2696676f7c9d6p+0, -0x1.e78648b49a18ep-1, 0x1.4bac34dcb48f7p+0,
     "exp(2.25) * x / (9.951)"},
    {"lo\t(\tcos (\t-  (  0x1.8p1*19.4789*\tx) ) )",
     0x1.143ebc94662c3p+0, -0x1.5bdb32209477fp+0, -0x1.ae28cee7ab57ep-1, -0x1.a69bd26809ba4p-6,
     "log(cos(-1 * 3 * 19.4789 * x))"},
    {"sin(\t-0)",
     0x1.287335e279684p+1, 0x1.484b89b11a484p-1, -0x1.acba2e539ceb8p-2, -0x0.0p+0,
     "sin(-1 * 0)"},
    {"( y+  x  )^ 0.5",
     0x1.67d9479620750p+1, 0x1.0f0a0decd08ccp+1, -0x1.38f820b011908p-3, 0x1.1c2c017036f35p+1,
     "pow((y + x), 0.5)"},
    {"cos (\t9.911  / 2.7086  +-  17.11  )",
     0x1.d65aa5a1e1472p+0, 0x1.0215c2dfb08e8p+1, 0x1.28ab437e25518p-3, 0x1.446cd18840befp-1,
     "cos((9.911 / (2.7086) + -1 * 17.11))"},
    {"si z",
     0x1.bad3ef9fea9fdp+0, -0x1.ee11786381c38p-2, 0x1.9ec10e00b58a8p-2, 0x1.9381ae93d8c91p-2,
     "sin(z)"},
    {"(\t8.884  +14.3\t) /\t(  x/ 3.14159)  *  (z*(  x-x))",
     0x1.7ecfd04dacf4fp+1, 0x1.ecf9a5d120800p-8, 0x1.67c3fcf6c4248p-3, 0x0.0p+0,
     "(8.884 + 14.3) / (x / (3.14159)) * z * (x + -1 * x)"},
    {"x\t^0.5 -  (  0x10-12.5E-1  )",
     0x1.cbcf14a060be0p+1, 0x1.17af77d0481e2p+1, -0x1.9040fb1cc7ecep-1, -0x1.9b597f407380dp+3,
     "(pow(x, 0.5) + -1 * (16 + -1 * 1.25))"},
    {"l(\t10*\ty*  x)\t-  (3.14159/  z  -( x\t+  6.0\t)--z^ (  x+y )\t)  - -\tc(12.5E-1\t-12.34\t-ex\t(y\t))",
     0x1.4e3f70d1183b4p+1, 0x1.449ce32c495dap+1, -0x1.a33e8ac91e5e0p-4, 0x1.5d3c6bc5b699ap+5,
     "((log(10 * y * x) + -1 * ((3.14159 / (z) + -1 * (x + 6)) + -1 * pow(-1 * z, (x + y)))) + -1 * -1 * cos(((1.25 + -1 * 12.34) + -1 * exp(y))))"},
    {"exp(  e  (2.25*x )* x)",
     0x1.1ad2644a9757bp+1, -0x1.cf6a970d4d358p-1, 0x1.8fb5b33698370p-1, 0x1.bbb9e18a9d8e9p+459,
     "exp(exp(2.25 * x) * x)"},
    {"7*0",
     0x1.1d6cd22d42c25p+0, -0x1.aa03cc10a0feep+0, 0x1.608d844d28800p-10, 0x0.0p+0,
     "7 * 0"},
    {"(7.05 *  18.9)  ^ 2/  log  (  0.5*z\t)",
     0x1.3baff6a20d616p+1, -0x1.370c32041ffa4p+1, 0x1.c94afa993fac8p-3, -0x1.fa1ec9ce49232p+12,
     "pow(7.05 * 18.9, 2) / (log(0.5 * z))"},
    {"si((  y\t-y  )  *x\t)\t- sqrt (  (x+  9.0 )^ 3)",
     0x1.865ef505d1603p+1, -0x1.4434699efe980p-1, 0x1.d64074e1d1be6p-1, -0x1.4e9ffaa04bbcap+5,
     "(sin((y + -1 * y) * x) + -1 * sqrt(pow((x + 9), 3)))"},
    {"(\ty\t^ 2 ^0.5+ y)  ^  0.5\t*  (\tex(\tx*y/  (0x1.8p1*\tx) )\t+ sin(sqr(  2.25 ^2) )  )",
     0x1.90218dcf3e7d6p-3, 0x1.a9bda00dd0a4cp+0, -0x1.aab46281e6100p-7, 0x1.26016749d0f05p+2,
     "pow((pow(pow(y, 2), 0.5) + y), 0.5) * (exp(x * y / (3 * x)) + sin(sqrt(pow(2.25, 2))))"},
    {"10.81347*  ( sqr(2 )+  (0x10\t-\t12.5E-1\t)\t)",
     0x1.45715d4d45503p+1, 0x1.6aeacb3a3dd28p-1, 0x1.682e578166900p-8, 0x1.5d951d341b145p+7,
     "10.8135 * (sqrt(2) + (16 + -1 * 1.25))"},
    {"(  y  +x)^\t(x^0.5\t)\t+ z*z/\ty",
     0x1.65a81c12ba4edp+0, -0x1.2217bfb9d0fc8p-1, 0x1.b93a17eb26d10p-3, 0x1.71253217f7621p-1,
     "(pow((y + x), pow(x, 0.5)) + z * z / (y))"},
    {"t( (8.0\t+\ty)  *(x+\t11.10156\t)\t)",
     0x1.807b4f4e4e1bcp-2, 0x1.08d4a04edf0dcp+0, -0x1.af299a7aa2d6cp-2, 0x1.102762c1817c3p-6,
     "tan((8 + y) * (x + 11.1016))"},
    {"(8.0-  0x10)/(\t2.907 *\tz)",
     0x1.f0ca7f6d3c312p+1, -0x1.2b4a12e2192fap+0, 0x1.e721931855c9ep-1, -0x1.723c7d6402edfp+1,
     "(8 + -1 * 16) / (2.907 * z)"},
    {"6.02e1\t/\t((\t2.0  -(x-  20.0)  )* 15.816  ^ 0.5 -  --s z )",
     0x1.16d7bacd6014dp+1, -0x1.297e63ee2976cp+1, 0x1.81a4eaaa83e3ep-1, 0x1.8a6d08a1a4c6bp-1,
     "60.2 / (((2 + -1 * (x + -1 * 20)) * pow(15.816, 0.5) + -1 * -1 * -1 * sin(z)))"},
    {"(ex\t(\t1.0\t)  -  ( x+y)\t^3 ) *\t-  10.80754",
     0x1.2c7942db52ce6p+1, -0x1.6e4fd4a396a7ep+1, -0x1.e1f32f654c230p-1, -0x1.ed941c375414ep+4,
     "(exp(1) + -1 * pow((x + y), 3)) * -1 * 10.8075"},
    {"ex\t( l 2.47606)  /co(y+\tx)",
     0x1.ebf39d998d873p+0, 0x1.493e81c845136p+1, 0x1.bd486b1e51958p-1, -0x1.6d8e6fc80f2b0p+3,
     "exp(log(2.47606)) / (cos((y + x)))"},
    {"(  y+ x )  *tan( 8.5 )\t* (  y-\tz-- z)",
     0x1.3c95053c1f6dap+0, 0x1.022e4ca4ba2a4p+1, -0x1.05bd121ff4020p-5, -0x1.168cb64c8ccf9p+3,
     "(y + x) * tan(8.5) * ((y + -1 * z) + -1 * -1 * z)"},
    {"y^\t2",
     0x1.4e802aed5740bp+1, 0x1.5be5cf0255994p+1, 0x1.9c245e62580e4p-2, 0x1.d8c8cd7c559f6p+2,
     "pow(y, 2)"},
    {"-2  *\ty^2",
     0x1.5efbf6e6ebde9p+1, -0x1.a33fc5b021660p+0, 0x1.ebb8e28f850c2p-1, -0x1.574ce880b9567p+2,
     "-1 * 2 * pow(y, 2)"},
    {"-4.5 *15.7115  *x^3^\t2\t/ -  (\t- z\t- (  x +\tz )  + (9.631-z/z))",
     0x1.282b83d3bb0dcp+1, 0x1.1287850f54a3ap+1, -0x1.60e73b9b017ccp-2, 0x1.8321de0a0b46bp+10,
     "-1 * 4.5 * 15.7115 * pow(pow(x, 3), 2) / (-1 * ((-1 * z + -1 * (x + z)) + (9.631 + -1 * z / (z))))"},
    {"(\tx +x)  /(\tcos  ( z\t+\t0.5 )-  (x^2 +\tz)\t)",
     0x1.7556bbdde999ap+1, -0x1.4110965e79a95p+1, 0x1.dd12604cc8a26p-1, -0x1.41233b7218683p-1,
     "(x + x) / ((cos((z + 0.5)) + -1 * (pow(x, 2) + z)))"},
    {"x /x*  -  z",
     0x1.18a77aaf4de5ap+1, 0x1.db6124cb73e80p+0, -0x1.9bd466761b8d0p-3, 0x1.9bd466761b8d0p-3,
     "x / (x) * -1 * z"},
    {"(  y  -7.28756) ^2 ^ 0.5*\t(  y-\ty-\t-  ( y *  3.14159 ) )",
     0x1.d32144bee6fc4p-2, 0x1.842ba8b783dfcp+0, -0x1.35bd03310a03ep-1, 0x1.b7de79d718629p+4,
     "pow(pow((y + -1 * 7.28756), 2), 0.5) * ((y + -1 * y) + -1 * -1 * y * 3.14159)"},
    {"-\tsin (  (8.457835 -  y  )  *  (z  * z\t) ) /\t5.6204",
     0x1.a00a62cafeecep+1, -0x1.3eb446f514558p+1, 0x1.52cab6c2da990p-1, 0x1.6b30a316fbc42p-3,
     "-1 * sin((8.45783 + -1 * y) * z * z) / (5.6204)"},
    {"co  (y-\tl  (co(y  /1e-3  ))  )",
     0x1.c910271dbfc08p+0, -0x1.86de14d8ce266p+0, -0x1.514bba4b42caap-1, 0x1.68b1593394d87p-5,
     "cos((y + -1 * log(cos(y / (0.001)))))"},
    {"ex tan   1.5e+2\t*\t2.25\t^  0.5",
     0x1.fa5d92e7ef5e7p+0, 0x1.a361da63027bcp+0, 0x1.0fbf764eb4ca2p-1, 0x1.1449b4e54e477p-1,
     "exp(tan(150)) * pow(2.25, 0.5)"},
    {"( 0+\ty) /2.25",
     0x1.3f7181d74fd5ap-3, 0x1.f2dcbcc8fbf5cp-1, 0x1.07895500d0022p-1, 0x1.bb6ee0b2a7135p-2,
     "(0 + y) / (2.25)"},
    {"e(\ty+\t4.3752 )",
     0x1.caec256dd3e64p+1, 0x1.9bdb8b1cced60p-3, -0x1.188054c0aaa1cp-1, 0x1.849e314ae9ef3p+6,
     "exp((y + 4.3752))"},
    {"z  *\t(0 /19.1 )",
     0x1.e9841e7f615e6p+1, -0x1.170d098cd1d02p+1, -0x1.62e8e90f38c30p-1, -0x0.0p+0,
     "z * 0 / (19.1)"},
    {"l(y  *y\t+x *  0x1.8p1)",
     0x1.edbc51dd8b4b9p+1, 0x1.1fc8bd8d3f898p+0, 0x1.c8d2c6a6c36a4p-2, 0x1.46af5ffb1bcf7p+1,
     "log((y * y + x * 3))"},
    {"( 1.26069\t- 0x1.8p1  +\t(  2.0+6.02e1  )  ) / 0x10+\tz-  0x10",
     0x1.96fadc3f69095p+0, -0x1.5b1eb4443463dp+0, 0x1.d6041f1271b02p-1, -0x1.69b3de7f91b4cp+3,
     "((((1.26069 + -1 * 3) + (2 + 60.2)) / (16) + z) + -1 * 16)"},
    {"ex \t2.018",
     0x1.9e0dd3eff213fp+0, -0x1.0e6263ddc8ff0p-3, 0x1.03eb112135860p-1, 0x1.e17d25904a038p+2,
     "exp(2.018)"},
    {"y  /  x *  sqr (  7)",
     0x1.f327e3ec54b9ep-2, 0x1.6a691f1b051e8p+1, -0x1.19a70dc61b47ep-1, 0x1.ebc2b9e78ae3ap+3,
     "y / (x) * sqrt(7)"},
    {"-  y\t+si  (  y) -cos(\t0.5 *\tx )",
     0x1.afded5630f4cdp+1, 0x1.f563bdedb82b0p-1, -0x1.524ecfcea68c6p-1, -0x1.105a2353d9b50p-5,
     "((-1 * y + sin(y)) + -1 * cos(0.5 * x))"},
    {"z  *  0.5* (\t4.72333-x )",
     0x1.5579dc1a82680p-1, 0x1.f68ff46c06fdcp+0, 0x1.9e627b0651c00p-1, 0x1.a439d6309f52ap+0,
     "z * 0.5 * (4.72333 + -1 * x)"},
    {"ta\t(x -  ( z +y  + ( z\t+  x)\t))",
     0x1.1abeccedb1810p+0, 0x1.db8759b160220p+0, 0x1.52be936db05bcp-1, -0x1.40fa55aa6933bp-5,
     "tan((x + -1 * ((z + y) + (z + x))))"},
    {"y  - 10.46061*\t3.991*(  z  /\tz  )  *(( 10  - y ) *e  ( 19.25))  *\tc  (y\t+(\t2.25-\t1.558811 ))",
     0x1.635d52db1c26bp+1, 0x1.47895bb89b818p+1, 0x1.e840bf4a30280p-2, 0x1.07a93321462c5p+36,
     "(y + -1 * 10.4606 * 3.991 * z / (z) * (10 + -1 * y) * exp(19.25) * cos((y + (2.25 + -1 * 1.55881))))"},
    {"(y\t+y  ) ^\t0.5",
     0x1.ba75648eabdc8p+0, 0x1.7c4aef866147cp+1, -0x1.f6cf3cbb849b2p-1, 0x1.38047c7da46fep+1,
     "pow((y + y), 0.5)"},
    {"si\t( 17.0-c (0x10\t/ 14.374\t))",
     0x1.821695c28f776p+1, -0x1.6f22c9d7e613bp+0, 0x1.4a52ca818adacp-1, -0x1.80b6c5071a5b3p-1,
     "sin((17 + -1 * cos(16 / (14.374))))"},
    {"si( y\t-z  -(\ty-\tx  )  )^0.5",
     0x1.acba98d85a2bep-3, 0x1.cc03645a928f0p-1, -0x1.982abd7fc23b0p-2, 0x1.82f36e77812a0p-1,
     "pow(sin(((y + -1 * z) + -1 * (y + -1 * x))), 0.5)"},
    {"z  *\t-\t( y-\tx\t+\t0x10  -  z )",
     0x1.433cda39671b6p+0, 0x1.732e720a2c386p+1, 0x1.b82db8b163500p-6, -0x1.e47b2023d8138p-2,
     "z * -1 * (((y + -1 * x) + 16) + -1 * z)"},
    {"y\t*(2*  4.7\t)",
     0x1.3336d5610a663p+1, 0x1.844d97edc68f0p-1, 0x1.a1217c7c8824ap-1, 0x1.c84192842fb4ep+2,
     "y * 2 * 4.7"},
    {"tan( y\t-2.25\t)",
     0x1.24ed8a919269bp+1, -0x1.bacf2e2e722a8p-1, 0x1.3ab69e97d2d40p-2, 0x1.b60f926e4a580p-6,
     "tan((y + -1 * 2.25))"},
    {"y - y  - (  14.348  +z  )+(2.25 +x )*  (\t19.9 /x) + z",
     0x1.fcaee99b0a3bfp+1, -0x1.f5a468c286d9cp-1, -0x1.943eaf626f6eep-1, 0x1.0d198b1bdef2ep+4,
     "((((y + -1 * y) + -1 * (14.348 + z)) + (2.25 + x) * 19.9 / (x)) + z)"},
    {"- 3+  y/\tz",
     0x1.5eed948c3eb9ep+1, 0x1.c2c0ee41655f8p-1, 0x1.23743f852597ap-1, -0x1.74141b28b4834p+0,
     "(-1 * 3 + y / (z))"},
    {"0x10\t*y",
     0x1.64d037319b458p+1, 0x1.4667548935bd4p+1, -0x1.14c28abaa6fb8p-2, 0x1.4667548935bd4p+5,
     "16 * y"},
    {"sin  sq  (z* z)-  - (z  ^2\t+y/3.14159)",
     0x1.b058c355b446cp-2, -0x1.577ea6204715fp+1, -0x1.859c0d9b808fap-1, 0x1.a869ecf9689dep-2,
     "(sin(sqrt(z * z)) + -1 * -1 * (pow(z, 2) + y / (3.14159)))"},
    {"y  / 0.5 /  z ^18.0",
     0x1.2cd6f4efa7862p-2, -0x1.b3d7198b817e0p-1, -0x1.69c5ca7442a48p-2, -0x1.b9a5551188985p+27,
     "y / (0.5) / (pow(z, 18))"},
    {"- cos\t( z  /x  )^ 2",
     0x1.b8be993526e4fp+1, 0x1.5f7131576bd1ep+1, -0x1.0921a504296e2p-1, 0x1.f481de9833445p-1,
     "pow(-1 * cos(z / (x)), 2)"},
    {"(\ttan(  11.8971\t*  z)-(-  z  -\t12.5E-1 )-  2.0561)*\t(  8.9\t/cos (15.241011 +\t1.5e+2-1.229)  )",
     0x1.d94e34cd9f466p-2, -0x1.c71c28461a2b8p-1, 0x1.1e77843374ba2p-1, 0x1.9ef7500780359p+0,
     "((tan(11.8971 * z) + -1 * (-1 * z + -1 * 1.25)) + -1 * 2.0561) * 8.9 / (cos(((15.241 + 150) + -1 * 1.229)))"},
    {"-(\tz /\tz\t)\t+ x",
     0x1.022fe30954e22p-1, -0x1.1b7f115515684p+1, -0x1.c207df65316b0p-2, -0x1.fba039ed563bcp-2,
     "(-1 * z / (z) + x)"},
    {"12.7029*\t12.5E-1",
     0x1.5329197d1fe2cp-1, 0x1.cf16d425a0d98p+0, -0x1.b6438bdccd0a0p-4, 0x1.fc1db22d0e560p+3,
     "12.7029 * 1.25"},
    {"si(\t1.5e+2\t/\t(\tsin( x)  * z\t)\t)",
     0x1.190cb8c30c225p-1, -0x1.ed6ce9f6ef040p-1, -0x1.61bb0b277f964p-1, -0x1.fa3a7ce7c50a0p-1,
     "sin(150 / (sin(x) * z))"},
    {"z +sq   z",
     0x1.ba6180bb12f20p+1, 0x1.14f9b4f729c2ap+1, 0x1.e763dde48ee42p-1, 0x1.ed77812dda94dp+0,
     "(z + sqrt(z))"},
    {"sin (x\t)  - 1",
     0x1.32f1be88e46f9p+1, 0x1.e122f8fbdade0p-2, 0x1.dd89fb141e236p-1, -0x1.4ad199b47a1dep-2,
     "(sin(x) + -1 * 1)"},
    {"(y  *18.01989*(z  /z))^\t0.5 +  x",
     0x1.4f0a2ff2d2c93p+0, 0x1.0758c199700fcp+1, -0x1.133ea970e4014p-2, 0x1.d9723546c6a22p+2,
     "(pow(y * 18.0199 * z / (z), 0.5) + x)"},
    {"y\t+ x  +  7",
     0x1.868b9c8bf2e84p-1, -0x1.728da6525b258p-1, -0x1.3ff96530ffcc8p-2, 0x1.c27fbec732f86p+2,
     "((y + x) + 7)"},
    {"t\t(  z*z  +\t11.615073\t/  z+(11.26545*y+\ty*7.4  )\t)",
     0x1.79422600ba9b9p+0, -0x1.117bc89354f52p+1, 0x1.cb2c67beddf1cp-2, -0x1.5383ea938aabcp+1,
     "tan(((z * z + 11.6151 / (z)) + (11.2654 * y + y * 7.4)))"},
    {"2.41  /z*(  x  +  x\t)-\tz",
     0x1.0d786d240f4a4p+1, 0x1.641c257e53970p+0, -0x1.5b68c281283e4p-2, -0x1.d91f016f609d8p+4,
     "(2.41 / (z) * (x + x) + -1 * z)"},
    {"sqr(\ts (y  )\t)",
     0x1.18ff38b4cf78bp+1, 0x1.1fd86fd3d8450p+1, -0x1.04c6518702b40p-6, 0x1.c3d8e211f7e31p-1,
     "sqrt(sin(y))"},
    {"log 3.14159",
     0x1.70395e1a75c76p-1, -0x1.17372af2aff6ap+1, -0x1.7512d556acb58p-1, 0x1.250cf662abf9ap+0,
     "log(3.14159)"},
    {"11.40797\t*  y/(2.25/ 10  )",
     0x1.90faeb45d055ap+0, -0x1.767f002d72a3cp+1, -0x1.c368f7c63b700p-4, -0x1.28aeefff010f3p+7,
     "11.408 * y / (2.25 / (10))"},
    {"8.677918 *  (  x\t+y)+ex\t(0x10 ) *( x* x  )",
     0x1.97e53fd3cb87ap+1, -0x1.f3ea156928940p-3, -0x1.d87a5eaee1480p-1, 0x1.583b1a2207ef2p+26,
     "(8.67792 * (x + y) + exp(16) * x * x)"},
    {"lo co ((y / z + 2.25)^\t3 )",
     0x1.44fe0b93713a3p+1, 0x1.985e098317908p+0, -0x1.770c3e81c041cp-1, -0x1.33350cf85423cp-24,
     "log(cos(pow((y / (z) + 2.25), 3)))"},
    {"(\t11.0\t-x\t+ z*x)\t*19.76\t+\t(co  (\t0x1.8p1 )+\ty\t*z/-  y\t)",
     0x1.66170d734f214p+0, 0x1.1e104b0bea248p-1, -0x1.21b94c86af8f2p-1, 0x1.5b4f75e467daep+7,
     "(((11 + -1 * x) + z * x) * 19.76 + (cos(3) + y * z / (-1 * y)))"},
    {"(  4.75/y\t-0x1.8p1* x\t)  *  (\t7.729\t/0.5* z  ^  3 )",
     0x1.b27588b3eeac6p+1, 0x1.409b6ec2ee410p-1, 0x1.6d802052157f8p-3, -0x1.d357526df827ep-3,
     "(4.75 / (y) + -1 * 3 * x) * 7.729 / (0.5) * pow(z, 3)"},
    {"(\t-\t(  z ^3)* ( y  -  y ^0.5  ))^\t0.5",
     0x1.0128490968ebbp+0, 0x1.880c1a2e8e2d0p+0, -0x1.6ad51fb4ba800p-2, 0x1.d45defe709890p-4,
     "pow(-1 * pow(z, 3) * (y + -1 * pow(y, 0.5)), 0.5)"},
    {"(\t-\ts  (z\t-\t18.13827  )  -(  ta(0x1.8p1  + 13.0)\t+cos(\t1.5e+2\t)  ^3  ) )\t* ((x^  0.5^  z -  (  lo ( y  )  +19.45 /  5.014974))/\t(y+ 2.655949) ^\t0.5  ^2 )",
     0x1.c9734a7d56bbap+1, 0x1.73dad2e04a41cp+1, -0x1.2045597dc50d0p-3, 0x1.b6db3ceac2d9ap-1,
     "(-1 * sin((z + -1 * 18.1383)) + -1 * (tan((3 + 13)) + pow(cos(150), 3))) * (pow(pow(x, 0.5), z) + -1 * (log(y) + 19.45 / (5.01497))) / (pow(pow((y + 2.65595), 0.5), 2))"},
    {"y\t*12.929515\t* ( 1e-3  +z )",
     0x1.6acb7b1c48408p-1, -0x1.753b06686df40p-2, -0x1.49d0c72f75bf0p-4, 0x1.7fbed9773bf91p-2,
     "y * 12.9295 * (0.001 + z)"},
    {"-\t( y/13.6752 -  (0x1.8p1-y) )-\t(x\t+  x)^  3 /\t(\t(x +  19.14\t)/ ( x / y  )\t)",
     0x1.b726045a22608p+0, 0x1.bc5eaf7c8c8a0p-2, -0x1.42b2f538e2630p-3, -0x1.47afcab246008p+2,
     "(-1 * (y / (13.6752) + -1 * (3 + -1 * y)) + -1 * pow((x + x), 3) / ((x + 19.14) / (x / (y))))"},
    {"x/ y /e  (x\t)",
     0x1.f308e247e1ce7p+1, -0x1.148a027f97540p-4, -0x1.69f460b5094e0p-1, -0x1.2b9fba5ba8ccep+0,
     "x / (y) / (exp(x))"},
};

// Comparing bit patterns is stricter than == in one way and looser in another: 0.0 and -0.0 differ
// here, while a NaN equals a NaN with the same bits. Two NaNs with different sign or payload bits
// still differ, so a caller that accepts any NaN must test for it separately.
std::uint64_t bits(double value)
{
    std::uint64_t b;
    // Copying the bytes is the well-defined way to see a double as an integer; reading it through
    // a cast pointer would break the aliasing rules.
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// The leaves for x, y and z that the expressions are parsed against. The tests keep this object
// outside their loops and change the values between cases, and the difference quotients change
// them under a tree that is already built. That works because a parsed tree refers to these same
// leaves instead of keeping its own copy of their values.
struct Variables {
    Variables()
    {
        for (const char* name : {"x", "y", "z"}) {
            // Declared inside the loop so that each name gets a fresh node. One handle reused for
            // the three names would put the same node into the list three times, and the last name
            // and value written would win.
            Function leaf;
            leaf->m_name = name;
            list.push_back(leaf);
        }
    }
    // Relies on the order in which the constructor fills the list: 0 is x, 1 is y, 2 is z. All
    // three values are overwritten, so nothing from an earlier case carries over into the next.
    void set(double x, double y, double z)
    {
        list[0]->m_value = x;
        list[1]->m_value = y;
        list[2]->m_value = z;
    }
    // Serves both as the variable list given to the parser and as the variables to differentiate
    // by. The derivative tests index it or walk through it, so a reordering would also change
    // which variable a case means.
    std::vector<Function> list;
};

// Returns the tree and hands back the parser's return code through `code`, where the tests take 0
// as success. The code is written on each call, so the -1 that callers start with does not survive
// it. Whether a failed parse ends the test is left to the caller.
Function parse(const std::string& text, const std::vector<Function>& vars, int* code)
{
    // The parser lives only for this call, and `text` is often a temporary made from a string
    // literal. The returned tree is evaluated long after both are gone, so it must not point into
    // either of them.
    FunctionParser parser(text);
    Function tree;
    *code = parser.express(tree, vars);
    return tree;
}

// Central difference at the current value of `v`, with step h.
double centralDifference(const Function& tree, const Function& v, double h)
{
    // The variable is shared with the tree and with later checks, so its value is saved first and
    // put back below. The handle is const, but the node it points to can still be changed.
    const double at = v->m_value;
    v->m_value = at + h;
    const double up = tree->eval(nullptr);
    v->m_value = at - h;
    const double down = tree->eval(nullptr);
    // The saved value is restored, not recomputed as at - h + h, which could be off by a rounding.
    // The caller evaluates the tree again at the original point afterwards, and the next
    // variable's slope is taken there too.
    v->m_value = at;
    return (up - down) / (2 * h);
}

// Compares deval with a Richardson-extrapolated central difference where
// two step sizes agree (the function is smooth near the point). The
// tolerance allows for the rounding of the function values themselves.
void expectSlopeMatchesDifferences(const Function& tree, const Function& v, const std::string& what)
{
    // Taken before the variable is moved, at the point the case has set.
    const double slope = tree->deval(*v, nullptr);
    // The step grows with the variable so that it stays well above the spacing of doubles near it,
    // and is held at 1e-4 for small values so that it does not vanish at 0. For v = -1.5 it is
    // 1.5e-4; for v = 0.3 it is 1e-4.
    const double h = 1e-4 * std::max(1.0, std::fabs(v->m_value));
    const double coarse = centralDifference(tree, v, h);
    const double fine = centralDifference(tree, v, h / 2);
    // The error of a central difference falls with the square of the step, so this combination
    // cancels its leading term. For x^3 at 1, coarse is 3 + h*h and fine is 3 + h*h/4; four times
    // fine minus coarse is 9, and a third of that is the true slope 3.
    const double extrapolated = (4 * fine - coarse) / 3;
    // The function values carry errors in proportion to their size, and dividing by the step
    // magnifies them. With h = 1e-4 this allows about 2.2e-10 times the function value: negligible
    // near 1, but about 2.2e-4 for a value of a million.
    const double rounding = 100 * DBL_EPSILON * std::fabs(tree->eval(nullptr)) / h;
    // The first part is absolute for slopes up to 1 in size and relative above that, so a slope
    // near 0 is not held to an impossibly small error.
    const double tolerance = 1e-6 * std::max(1.0, std::fabs(extrapolated)) + rounding;
    // The finiteness test must stay separate, because a NaN makes the size comparison false and
    // would fall through to the check. It arises, for example, when a step takes the argument of a
    // logarithm below 0. The second test catches a nearby pole or kink, where the two step sizes
    // disagree. A point skipped here adds no failure, so callers check the slope in another way as
    // well.
    if (!std::isfinite(extrapolated) || std::fabs(fine - coarse) > 1000 * tolerance)
        return;  // not smooth enough at this point to judge
    EXPECT_NEAR(slope, extrapolated, tolerance) << what;
}

} // namespace

// The value and the printed form cover for each other. The print shows which operations were built
// but rounds the constants and hides how products are grouped; the exact value reacts to both.
TEST(ExpressionCases, ValuesMatchTheMathLibraryToTheBit)
{
    Variables vars;
    for (const ExpressionCase& c : kCases) {
        vars.set(c.x, c.y, c.z);
        int code = -1;
        const Function tree = parse(c.text, vars.list, &code);
        // A failure here is recorded and the loop goes on, so one run reports all rows that
        // disagree.
        EXPECT_EQ(code, 0) << c.text;
        const double value = tree->eval(nullptr);
        // The comparison itself would report two 64-bit integers, so the doubles are added to the
        // message to make a mismatch readable.
        EXPECT_EQ(bits(value), bits(c.value)) << c.text << ": " << value << " vs " << c.value;
        char* printed = tree->str();
        EXPECT_STREQ(printed, c.printed) << c.text;
        // The string from str() belongs to the caller and is released with free, not delete.
        // EXPECT_STREQ does not leave the function when it fails, so this line is reached in that
        // case too.
        std::free(printed);
    }
}

// Gets each slope in two ways, by evaluating the tree that d() builds and by calling deval()
// directly, and then compares it with difference quotients. The return code of the parse is not
// looked at here; the value test checks it for the same rows.
TEST(ExpressionCases, DerivativeTreesMatchDerivativeValues)
{
    Variables vars;
    for (const ExpressionCase& c : kCases) {
        vars.set(c.x, c.y, c.z);
        int code = -1;
        const Function tree = parse(c.text, vars.list, &code);
        // Runs over all three variables, including those the text does not mention. For "sqrt( 2)"
        // both ways must then give the same zero, sign included.
        for (const Function& v : vars.list) {
            const Function derivative(tree->d(*v));
            const double slope = tree->deval(*v, nullptr);
            const double from_tree = derivative->eval(nullptr);
            // Agreement is to the bit, so a change that reorders the operations in only one of d()
            // and deval() can fail here through rounding alone. NaNs are accepted as a pair
            // whatever their bits, since the two ways may produce them by different operations.
            EXPECT_TRUE(bits(from_tree) == bits(slope) || (std::isnan(from_tree) && std::isnan(slope)))
                << c.text << " by " << v->m_name << ": " << from_tree << " vs " << slope;
            // Only the slope from deval() is compared with the differences. That covers the
            // derivative tree too, as the check above has just tied the two together.
            expectSlopeMatchesDifferences(tree, v, std::string(c.text) + " by " + v->m_name);
        }
    }
}

// Hand-picked points where a derivative rule is easily wrong, each of which must have a finite
// slope. The difference quotients come from the same parsed tree, so this test judges the
// derivatives and not the reading of the text.
TEST(ExpressionCases, DerivativesMatchFiniteDifferences)
{
    Variables vars;
    struct Case {
        const char* text;
        double x, y;
        // Limits a case to the variables whose slope exists at its point. x^y at (-2, 3) has the
        // slope 3 * (-2)^2 = 12 by x, but the slope by y needs the logarithm of -2, so its count
        // is 1.
        int variables;  // 1: by x; 2: by x and by y
    };
    // For x^2 at 0 the general rule with a logarithm and a division by the base would give NaN,
    // while the power rule gives 2 * 0 = 0. Other slopes are easy to check by hand: sqrt(x*x+y*y)
    // at (3, 4) has 0.6 and 0.8, and x-y-x*y at (2, 5) has -4 and -3.
    const Case cases[] = {
        // Powers with a base of 0 or below, where only the power rule is finite.
        {"x^2", 0.0, 0, 1},   {"x^2", -3.0, 0, 1},  {"x^3", -1.5, 0, 1}, {"x^y", -2.0, 3, 1},
        {"x^-2", -0.5, 0, 1}, {"-x^2", -1.5, 0, 1}, {"(x-y)^2", 1, 1, 2},
        {"x^y", 1.5, 0.7, 2}, {"y^x", 1.5, 0.7, 2}, {"x^x", 1.2, 0, 1},
        {"(x*y)^0.5", 2, 3, 2}, {"2^-x*x", 0.3, 0, 1}, {"x/x", 0.0, 0, 1},
        {"x/(x+y)", 1, 2, 2}, {"sqrt(x*x+y*y)", 3, 4, 2}, {"log(x*y)", 0.5, 3, 2},
        {"exp(-x*x)", 0.7, 0, 1}, {"sin(x)*cos(y)", 0.4, 1.1, 2}, {"tan(x*y)", 0.3, 0.5, 2},
        {"x-y-x*y", 2, 5, 2}, {"s c t x", 0.6, 0, 1},
    };
    for (const Case& c : cases) {
        // No text in this table uses z, so its value is fixed at 0.
        vars.set(c.x, c.y, 0);
        int code = -1;
        const Function tree = parse(c.text, vars.list, &code);
        // Unlike the checks in the table tests, this one ends the whole test, so no slope is taken
        // from a tree that did not parse.
        ASSERT_EQ(code, 0) << c.text;
        // Uses the count as an index limit into the variable list, which works because x comes
        // first and y second.
        for (int i = 0; i < c.variables; ++i) {
            const Function& v = vars.list[i];
            const std::string what = std::string(c.text) + " by " + v->m_name;
            const double slope = tree->deval(*v, nullptr);
            // Needed beside the comparison below, which returns without judging where the
            // differences are not finite or do not settle. A NaN or infinite slope at such a point
            // would otherwise go unnoticed.
            EXPECT_TRUE(std::isfinite(slope)) << what;
            expectSlopeMatchesDifferences(tree, v, what);
        }
    }
}
