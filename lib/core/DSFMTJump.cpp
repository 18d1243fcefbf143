/*
 * Moves a generator far ahead without producing the numbers in between. zp_dsfmt_jump_init_ must
 * run first, because the process jump and the thread spacing are both fractions of the g_range it
 * sets. From there a step count becomes a polynomial over GF(2), is written out as hexadecimal
 * text, and dSFMT_jump applies that text to a state. Applying it costs at most about twenty
 * thousand recursion steps however long the jump is, since the polynomial is reduced modulo the
 * characteristic one. The recursion is linear over GF(2), so XOR sums of intermediate states give
 * the distant state exactly.
 */
#include "lib/core/DSFMTJump.h"

#include <NTL/GF2X.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The characteristic polynomial of the dSFMT-19937 recursion (parameter set
// 117-19, masks ffafffffffb3f and ffdfffc90fffd), degree 20183; bit j of
// digit k is the coefficient of x^(4k+j).
const char kCharacteristicPolynomial[] =
    "10455110544511444054554514541dbbb0a20820a288a00a80a82208280b73237d2ff2ab5e2fcac914510101df18802a"
    "aaa08a022820a02aaa202ae822c364b91fb08598fe4410154041f028a266586e59cf12ce316b3a56af45cb49d02c7059"
    "cb89d2d81b0d288badbb25fa4e53b280aa88a22aa82abe7fc0645b7d7a4650c1dec48f21224e3d0e6e04c062c2273ef0"
    "d8361415c724dbc8f79118d5fac429f35dc460f6007e54c3966c28808e4c9308cc46e2e0e153bd922223796d4101af86"
    "7e16e6641e6831e06ebbd2beaf52b2b47076dbf3a3e36c6d14d19dbf5d4b2b44b4d3aa6e1ea102578d765f08e1cb0749"
    "220075b8aae81c6e99692a56b35ddd4cf91b1034f1398c98e2d4ac8dbed09bc73ede098514cf3ffdf45cbb59335e3ec4"
    "2f5f6a5672acc4ca8daa02a2502350ac0485f8b36f27d7a1d4d4b22fc7601e22a4f7c6ba53782b335837a21a068e8fcf"
    "3fdebb28860157301519cdea328b1ef4b8d5bc512ce65ff33298c34cc98ea1558f7b6d4db594f4bcab58d9f7bcf5cc59"
    "e259216de13f77569bbcee1c8abd55de985b7129e611d156c08cafa022ad7a2206a34a61e5c4c91e75495112003ec03c"
    "182a0155d9221382d0b30f45a00d6c19740f9ecebb448de78dfc0342f14166f54afdb97d00ac1a390355ce2aa9de1b3c"
    "919d8dd188fc9451ce9c86fa560a2da9dcaa681efd21fe5b6055f8e35a833e5704936245d06e387bf9956251bf0a2526"
    "28be7a3cb0edab4aaaf141e6d7a9929cc03afa76ca433016d880def9e4cf10f7274e58aa35c372b7b7fb210fe0dc1a6b"
    "8445e7774ad6001b9aa1f2a01a790ee849e7ac810e0a646e733a7121bd727a9b593e0c9f5306dff5105af5967e3cee81"
    "069100d7e91a9c266e64c9e073a6e527765308879b22ca062668f9a564da6314dcad51405f160e8259582b7c06c313c8"
    "4b0acba44958c052e6be540a7688e240232bee40b990dc48ee07d560786ca34e7df1bbdd2bca38a30c548ec57e91906b"
    "8417ff0da68db9c154d8ad83b06a6fc2b2e14ca5fbe7bd50382949c9b1f6e8540d9d43b35fa76a6ded27c2f17095a4f3"
    "30626c5e86e8ff88ae53e05a434356a04a1ddae43b6e2ab883719360fbece72b6090ab17414ca7006e49d183813422c8"
    "08fde53a30f872254bb554653aef86855f95a9361782100de2402efd749cc8cf6a837066c1c40c0160e415d8119e53a0"
    "9877f1160ef8b99b2839e9b8c09b1e461e906041344c8fc2ef0a8eda04e319da41e001e60bc64dcdfc0593dff0f4b390"
    "580e1cd5b3c16204e77df10217791f99de49fcdc9160b793fd980bff7ae0cbd570425eb439352e5032e03797461376b5"
    "fb92aa156ad64935cc201a162f10f04b6d2d20a0415ae16f299e98baa86466f6f517f05f430254884a4010ac196540b0"
    "644e3c274323d4f0206780d38175f1e41fcb65bd387be073abee61b99d43f6b9106953ae4f6906e6ac0741e26af05fa9"
    "150c4f380558668aa667e404e3784b839d631e35af015024dbfc3dce4685574cd1e58eb72c70011090a2a876b65e34cb"
    "6cf297d24cb61ccca5a9706f34ae1f66345998f850de4e48d77cdf6e00fb0d2210ec9fb53fed02a781f7dfcdb609b9f9"
    "55504f450e4b7b623cb0f5ba1ea09d92cd8d14f7e827b4580855f3a7dc2e5a45817df9e26adb5934f6026f745cb0f65e"
    "71c590bd954d1abc3826379719b7c6f4a0cbe6eb22a903b98bef785bb96efe2fc96988722c91f3e59d28d8244c8bfb59"
    "ee26082d82cad937ee70f178b44082533308ca24f236d8b91ca7af5b3d865c90d61410e1ffe39be6433a12ef2932e101"
    "b4bb34befa76748e0364a96f06e7932f44297fd5f85765b662c3ade19d9a9d9479f6de20b6b753d3dcbadf63e344578b"
    "98af85b4c4c63be9d154864f5d341f210f3503a60efec38ee59069499d0049aedfaef9264a7ce9de460a01e5437254fc"
    "68dfaebaa5e0e791380806bc149aedbc1d771457770937a5d606fc5ae728993783e6c45e1f5e1b9492a32f9df46a0102"
    "0792a3803af04837a3905e7cc6ae68c512cb58f4facb457476729bac1ac89a7a32dc6857edbd6624ebeffed9d4e84a2f"
    "4ded9759962635aac94ca72d039c14af6e932fc84c25de28688acab0f41ae931a0f35b9c4195483d902f95e0d3e745e0"
    "8f334cf5062da9fbd18fbb9efeb275a50a8a479939aa3e376821a030f0d241a4c4f6e3298a43a7f2166db483946c5ca6"
    "23087b6252e27b09805d92a834ad914b9555f9c36150bb17d7e85f6b1a10b41a5c36a1fd0fdc354ec91720b245b0abcd"
    "e6b38fdd33f471aa6ba1dbb4f178c3c6d8140a1f0700e072b0f9aafe1208abc94eea750b84e74ba6781b48c398ddfd28"
    "42e5447a11767e4f467864e4447382379010669f07870339ca42ac290063b40eaba1daa63cf6cd70c5a600c018f6933d"
    "c8bec000a521344cad7320ba121dd21f4723d38a8d3ab8c1f0f6c5a6995b796af79407ae1a7ce6d78922677d9990dd2a"
    "588f8a3323d80e9a69417f5224565afa60b64604e7316229514dcb7282b4e638981a5751d114da1ac9bf31f0e2fff521"
    "3f2020f9f2f31a8fd0c614e80c1a056d4b1af3ded2f696578f56427962ca54f4a28a502a0ac59013416abd81515fb195"
    "6ccb494c05ef61cab48474b6b1609cc5a3871a5111f8bf0a76b378f0e646687829e30f5762156da66c1b1c7abc0eb84e"
    "6ff2b9f5b22d34540ab97d643e8dd2e35f6e9e4fc2c30d8af88b2caab7bd5d4a6cf967e8ef79967c1ae85bf7d410a79f"
    "4630f13fdc6507d339909b81a29d84741103371310e5b4e279758431df627553b6826fc4c98e5fb6551315b0bd811b7b"
    "0f357198210dd99ccd8fba2904114c3e0b344eba43832b3c507e8b6b586e4ab3dc7a2ec71e150c54a13eca2340328d0b"
    "3e419ab2ba862ee93fc239fb46d907628055e105318e7fa52f9a83deb0e3cb02c62b8817702ead02a315f76aa1d08860"
    "cc5214a867808e33f8e075241956f148f876f3bc66566773610c9c5935b559c0ac47d84b6bfb112f59842be58df51055"
    "cf9180264f53f7795d4c934718bc65f359e34a8d230408854685b59c3a9f4d73a229bb465d4da3165404c6786c767299"
    "f57dfa85a83492fb4f61386441c928224cd88a7f4b36f245b7aa2b5c97b545ac4db8afe9a1a87e27b57d94c2bbffdb6e"
    "88f812aa27e0908048812086c2a72289d7bf136b3a1042a44d1913d39caec24ffda22814706f080b6cbe00e9cd442ccd"
    "cb600a436c0daeacbc5482021ba8a06c1fedbb333793557d5175b9313799ff91dfa620380a9e2a10132f0818bba72072"
    "e359726e2bd1f2ec98e0face32e0f88ee2c6f7cef7c2fbceffe8d3ccdff97b7ff71d861ba8b98237ccfb00176ee02206"
    "ccc08026cee082a88a8a349a1c9016983ea10789272105032f89b3113fd9b75b35c884622ec884622ee8aee2aaa2aeae"
    "86868c868ea68ea6862e0624062ea22aa66ee66ee44ee64ce64ce64ce646464c4808081808080a0a0828282828282822"
    "222a8898888888888aaaa2aaaaaaaaaaaaa2000000000000000008";

constexpr int kWords = DSFMT_N; // 191 words of 128 bits, the lung besides
constexpr int kPos1 = 117;
constexpr int kShift1 = 19;
constexpr std::uint64_t kMask0 = UINT64_C(0x000ffafffffffb3f);
// Both masks have their top 12 bits clear, and so has a value shifted right by 12; the top 12 bits
// of a word therefore pass through recursionStep unchanged.
constexpr std::uint64_t kMask1 = UINT64_C(0x000ffdfffc90fffd);

// The generator's words and lung as plain 64-bit halves.
struct Words {
    std::uint64_t word[kWords][2];
    std::uint64_t lung[2];
};

// One step of the recursion: replaces word q from itself, word q + 117
// (mod 191) as it stands now and the lung.
inline void recursionStep(Words& w, int q)
{
    // With q in 0..190 the sum stays below 2 x 191, so one subtraction wraps it: q = 100 gives 217
    // - 191 = 26.
    int p = q + kPos1;
    if (p >= kWords)
        p -= kWords;
    const std::uint64_t a0 = w.word[q][0], a1 = w.word[q][1];
    const std::uint64_t l0 = w.lung[0], l1 = w.lung[1];
    // The two shifts swap the 32-bit halves of the lung's other word, so each half of the new lung
    // depends on the opposite half of the old one. That is why both old lung words are read before
    // either is replaced.
    const std::uint64_t n0 = (a0 << kShift1) ^ (l1 >> 32) ^ (l1 << 32) ^ w.word[p][0];
    const std::uint64_t n1 = (a1 << kShift1) ^ (l0 >> 32) ^ (l0 << 32) ^ w.word[p][1];
    w.lung[0] = n0;
    w.lung[1] = n1;
    w.word[q][0] = (n0 >> 12) ^ (n0 & kMask0) ^ a0;
    w.word[q][1] = (n1 >> 12) ^ (n1 & kMask1) ^ a1;
}

// acc += the state `w` whose oldest word is q, in the order oldest first.
inline void accumulate(Words& acc, const Words& w, int q)
{
    // The ring is unrolled in two runs so that words of equal age meet in the same slot of acc.
    // For q = 3, words 3..190 go to slots 0..187 and words 0..2 to slots 188..190; for q = 0 the
    // second run is empty.
    const int head = kWords - q;
    for (int k = 0; k < head; ++k) {
        acc.word[k][0] ^= w.word[q + k][0];
        acc.word[k][1] ^= w.word[q + k][1];
    }
    for (int k = head; k < kWords; ++k) {
        acc.word[k][0] ^= w.word[k - head][0];
        acc.word[k][1] ^= w.word[k - head][1];
    }
    // The lung is a single word outside the ring, so it is added without rotation.
    acc.lung[0] ^= w.lung[0];
    acc.lung[1] ^= w.lung[1];
}

// Gives 0 to 15, or -1 for other characters, capitals included; dSFMT_jump relies on the -1 to
// reject a text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

NTL::GF2X characteristicPolynomial()
{
    NTL::GF2X poly;
    long index = 0;
    for (const char* c = zp_dsfmt_poly.c_str(); *c; ++c) {
        if (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r')
            continue;
        // Reads digits without a check, so the text may hold only lowercase hexadecimal digits and
        // the white space skipped above.
        const int value = *c >= 'a' ? *c - 'a' + 10 : *c - '0';
        for (int j = 0; j < 4; ++j)
            if ((value >> j) & 1)
                NTL::SetCoeff(poly, index + j);
        // Moves on only for real digits, so white space does not shift the exponents. The digit b
        // (11, bits 0, 1 and 3) at k = 2 sets x^8, x^9 and x^11.
        index += 4;
    }
    return poly;
}

} // namespace

// A const at namespace scope is local to its file by default; the extern declaration in the header
// is what lets other files link to this one.
const int zp_dsfmt_period = 19937;
NTL::ZZ g_range;
const std::string zp_dsfmt_poly(kCharacteristicPolynomial);

void zp_dsfmt_jump_init_()
{
    // A nonzero range marks the work as done: the smallest result is 2^1, so a finished call never
    // leaves 0 behind. Later changes to the environment variable have no effect.
    if (!NTL::IsZero(g_range))
        return;
    int e = 1000;
    if (const char* text = std::getenv("ZEPRA_RAND_RANGE")) {
        // strtol saturates where the number does not fit; clamp to int after.
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // With no digits to read, end stays at text and the default of 1000 remains.
        if (end != text)
            e = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
        // Brings the exponent into 1..19937: -5 becomes 1 and 20000 becomes 19937. The clamp to
        // int before it keeps a huge number from narrowing to a negative one and ending up as 1.
        e = e <= 0 ? 1 : std::min(e, zp_dsfmt_period);
    }
    NTL::ZZ range = NTL::power2_ZZ(e);
    if (e == zp_dsfmt_period)
        range -= 1; // the whole period, 2^19937 - 1
    g_range = range;
}

NTL::ZZ zp_dsfmt_thread_steps(int size)
{
    if (size < 1)
        return NTL::ZZ(0);
    // For R = 2^70 and 4 processes the share is 2^70 / 4 / 65536 = 2^52, which is below 2^63 and
    // is returned. With the default 2^1000 it would be 2^982, so the fixed 2^63 wins.
    const NTL::ZZ share = g_range / size / 65536;
    const NTL::ZZ fixed = NTL::power2_ZZ(63);
    return share < fixed ? share : fixed;
}

std::string zp_dsfmt_jump_text(const NTL::ZZ& steps)
{
    const NTL::GF2XModulus modulus(characteristicPolynomial());
    NTL::GF2X h;
    // Works by repeated squaring, so the cost grows with the bit length of steps and not with its
    // value.
    NTL::PowerXMod(h, steps, modulus);

    const long degree = NTL::deg(h);
    std::string text;
    text.reserve(static_cast<size_t>(degree / 4 + 1));
    // Writes the lowest coefficients first, the order in which dSFMT_jump consumes them. For h =
    // x^5 + 1 the degree is 5, k takes 0 and 4, and the text is "12". Coefficients beyond the
    // degree read as zero and fill up the last digit.
    for (long k = 0; k <= degree; k += 4) {
        int value = 0;
        for (int j = 0; j < 4; ++j)
            if (NTL::IsOne(NTL::coeff(h, k + j)))
                value |= 1 << j;
        text.push_back("0123456789abcdef"[value]);
    }
    return text;
}

void zp_dsfmt_jump_do_(dsfmt_t* state, int* rank, int* size)
{
    if (!state || !rank || !size || *rank < 0 || *size < 1)
        return;
    // Dividing before multiplying gives neighbouring ranks the same distance. With R = 2^1000,
    // size 4 and rank 3 the step is 2^998 and the jump 3 x 2^998. Rank 0 yields the text "1",
    // which leaves the state as it was.
    const NTL::ZZ step = g_range / *size;
    const NTL::ZZ jump = step * *rank;
    dSFMT_jump(state, zp_dsfmt_jump_text(jump).c_str());
}

bool dSFMT_jump(dsfmt_t* state, const char* jump)
{
    if (!state || !jump || !*jump)
        return false;
    // The whole text is checked before anything is written, which is how a refused jump leaves the
    // state untouched.
    for (const char* c = jump; *c; ++c)
        if (hexValue(*c) < 0)
            return false;

    // The state as the sequence of its words, oldest first: after a block
    // regeneration the block's words are in order and the lung follows them.
    Words work;
    for (int k = 0; k < kWords; ++k) {
        work.word[k][0] = state->status[k].u[0];
        work.word[k][1] = state->status[k].u[1];
    }
    work.lung[0] = state->status[kWords].u[0];
    work.lung[1] = state->status[kWords].u[1];

    // h(T) applied to the state: the sum of the states after i steps over
    // the coefficients of x^i in h.
    Words acc;
    // Zero is the neutral element of XOR, so the sum has to start from it.
    std::memset(&acc, 0, sizeof acc);
    int oldest = 0;
    for (const char* c = jump; *c; ++c) {
        const int value = hexValue(*c);
        // Bits are taken from low to high, one recursion step per bit, so the state at bit j of
        // digit k is the one after 4k + j steps. For the text "5" (bits 0 and 2) acc becomes the
        // starting state XOR the state after 2 steps.
        for (int j = 0; j < 4; ++j) {
            // Adding comes before stepping because the coefficient of x^0 belongs to the state
            // before any step.
            if ((value >> j) & 1)
                accumulate(acc, work, oldest);
            // The step overwrites the oldest word with the newest, so the next index then holds
            // the oldest.
            recursionStep(work, oldest);
            if (++oldest == kWords)
                oldest = 0;
        }
    }

    // The block position stays: the same offset into the jumped block.
    for (int k = 0; k < kWords; ++k) {
        // The sum already lies oldest first, so it goes back from index 0 as an ordinary block,
        // with the lung behind it.
        state->status[k].u[0] = acc.word[k][0];
        state->status[k].u[1] = acc.word[k][1];
    }
    state->status[kWords].u[0] = acc.lung[0];
    state->status[kWords].u[1] = acc.lung[1];
    return true;
}
