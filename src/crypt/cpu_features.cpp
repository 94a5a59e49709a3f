/*
 * Asks CPUID once for the AES and SHA instructions and answers from the remembered result
 * afterwards.
 */
#include "crypt/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {
struct CpuFeatures {
    bool aes = false;
    bool sha = false;
};

CpuFeatures Detect() {
    // Both flags start false, which is the answer on other processors and where leaf 1 is absent.
    CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    // The zero leaf also tells an i686 build whether CPUID exists at all.
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 1 || !__get_cpuid(1, &a, &b, &c, &d)) return f;
    bool sse = (c & bit_SSSE3) && (c & bit_SSE4_1) && (d & bit_SSE2);
    f.aes = sse && (c & bit_AES);
    // Leaf 7 holds the SHA bit and is read only when the processor reports leaves that high.
    if (sse && maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.sha = (b & bit_SHA) != 0;
    }
#endif
    return f;
}

const CpuFeatures& Features() {
    static bool known = false;
    static CpuFeatures features;
    if (!known) {
        features = Detect();
        known = true;
    }
    return features;
}
}  // namespace

bool CpuHasAes() {
    return Features().aes;
}
bool CpuHasSha() {
    return Features().sha;
}
