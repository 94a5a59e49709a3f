#include "identical_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "crypt/sha1.h"
#include "host_files.h"

namespace zubmake {

namespace {

constexpr size_t kPiece = 1u << 20;

using Digest = std::array<uint32_t, 5>;

// The hash of the file's first `size` bytes; false when it holds fewer (it changed since it
// was scanned: it is then left alone, and packing reports it).
bool HashFile(const InputEntry& entry, std::vector<uint8_t>& buffer, Digest& digest) {
    InputFile file(entry.source);
    Sha1Context context;
    Sha1Init(context);
    for (uint64_t done = 0; done < entry.info.size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, entry.info.size - done));
        size_t got = file.Read(buffer.data(), want);
        if (got == 0) return false;
        Sha1Update(context, buffer.data(), got, true);
        done += got;
    }
    Sha1Final(context, digest.data(), true);
    return true;
}

bool SameContents(const InputEntry& a, const InputEntry& b, std::vector<uint8_t>& bufferA,
                  std::vector<uint8_t>& bufferB) {
    InputFile fileA(a.source), fileB(b.source);
    for (uint64_t done = 0; done < a.info.size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, a.info.size - done));
        size_t gotA = 0, gotB = 0;
        while (gotA < want) {
            size_t n = fileA.Read(bufferA.data() + gotA, want - gotA);
            if (n == 0) return false;
            gotA += n;
        }
        while (gotB < want) {
            size_t n = fileB.Read(bufferB.data() + gotB, want - gotB);
            if (n == 0) return false;
            gotB += n;
        }
        if (std::memcmp(bufferA.data(), bufferB.data(), want) != 0) return false;
        done += want;
    }
    return true;
}

}  // namespace

std::vector<size_t> FindIdenticalFiles(const std::vector<const InputEntry*>& files) {
    std::vector<size_t> first(files.size());
    for (size_t i = 0; i < files.size(); i++) first[i] = i;
    std::map<uint64_t, std::vector<size_t>> bySize;
    for (size_t i = 0; i < files.size(); i++)
        if (files[i]->info.size > 0) bySize[files[i]->info.size].push_back(i);
    std::vector<uint8_t> bufferA(kPiece), bufferB(kPiece);
    for (const auto& [size, places] : bySize) {
        if (places.size() < 2) continue;
        // Places in list order, so the first of each kind of contents is the earliest.
        std::vector<std::pair<Digest, size_t>> hashed;
        for (size_t i : places) {
            Digest digest;
            if (HashFile(*files[i], bufferA, digest)) hashed.push_back({digest, i});
        }
        std::stable_sort(hashed.begin(), hashed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t from = 0; from < hashed.size();) {
            size_t to = from + 1;
            while (to < hashed.size() && hashed[to].first == hashed[from].first) to++;
            // The earliest files of each contents in this run of one hash.
            std::vector<size_t> kinds;
            for (size_t k = from; k < to; k++) {
                size_t i = hashed[k].second;
                for (size_t kind : kinds) {
                    if (SameContents(*files[kind], *files[i], bufferA, bufferB)) {
                        first[i] = kind;
                        break;
                    }
                }
                if (first[i] == i) kinds.push_back(i);
            }
            from = to;
        }
    }
    return first;
}

}  // namespace zubmake
