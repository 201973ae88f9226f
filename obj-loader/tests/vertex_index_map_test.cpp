// The index maps under keys chosen to collide: numbers far apart by a power
// of two, and triples of one position whose fixed mix agree in their low
// bits (the mixer that picks between a position's two slots) are found in
// few probes once the map turns to its keyed hash, as is a triple entered at
// the start of a run of slots by the insert that doubles the map; and a load
// gives such triples the vertex numbers of their first use, with shared and
// with separate index lists, as it gives ordinary triples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "obj_loader/load_obj.hpp"
#include "vertex_index_map.hpp"

namespace {

using namespace obj_loader;

// Triples of position `p`, texture numbers below `textures` and normal
// numbers below `normals` whose fixed mix agree in the low 10 bits.
std::vector<VertexKey> colliding_triples(std::int64_t p, std::int64_t textures,
                                         std::int64_t normals) {
  const std::uint64_t low = VertexIndexSlots::mix({p, 0, 0}) & 1023;
  std::vector<VertexKey> keys;
  for (std::int64_t t = 0; t < textures; ++t) {
    for (std::int64_t n = 0; n < normals; ++n) {
      if ((VertexIndexSlots::mix({p, t, n}) & 1023) == low) keys.push_back({p, t, n});
    }
  }
  return keys;
}

// Enters keys[i] with value i; gives the slots passed by the longest search
// for them afterwards, each found with its value.
std::size_t longest_search(const std::vector<VertexKey>& keys) {
  VertexIndexMap map;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const VertexIndexMap::Slot slot = map.find(keys[i]);
    EXPECT_FALSE(slot.found);
    map.insert_at(slot, keys[i], static_cast<std::uint32_t>(i));
  }
  std::size_t longest = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const VertexIndexMap::Slot slot = map.find(keys[i]);
    EXPECT_TRUE(slot.found);
    if (!slot.found) continue;
    EXPECT_EQ(map.value_at(slot), i);
    longest = std::max(longest, slot.probes);
  }
  EXPECT_FALSE(map.find({1, 1, 1}).found);
  return longest;
}

TEST(VertexIndexMap, ChosenKeysAreFoundInFewProbes) {
  // Under the first hash, or the mixer, a search would pass the keys
  // entered before it.
  std::vector<VertexKey> numbers;
  for (std::int64_t j = 0; j < 300; ++j) numbers.push_back({1024 * j, 0, 0});
  EXPECT_LT(longest_search(numbers), 33u);
  const std::vector<VertexKey> triples = colliding_triples(0, 600, 600);
  ASSERT_GE(triples.size(), 300u);
  EXPECT_LT(longest_search(triples), 33u);
}

// A triple of position `p` whose slot under the first hash is 2p + `bit`,
// with a texture number from `t` on.
VertexKey triple_at(std::int64_t p, std::uint64_t bit, std::int64_t t) {
  while ((VertexIndexSlots::mix({p, t, 0}) >> 63) != bit) ++t;
  return {p, t, 0};
}

TEST(VertexIndexMap, TheInsertThatDoublesTheMapIsNotLeftFarFromHome) {
  // 64 triples, one at each of the first 64 slots (128 slots by then), each
  // at its home; then one more whose home is slot 0: it walks all of them,
  // and doubles the map, under whose first hash its home stays the same.
  std::vector<VertexKey> keys;
  for (std::int64_t p = 0; p < 32; ++p) {
    for (const std::uint64_t bit : {0u, 1u}) keys.push_back(triple_at(p, bit, 0));
  }
  keys.push_back(triple_at(0, 0, keys[0].t + 1));
  VertexIndexMap map;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const VertexIndexMap::Slot slot = map.find(keys[i]);
    ASSERT_FALSE(slot.found);
    EXPECT_EQ(slot.probes, i + 1 < keys.size() ? 0u : 64u);
    map.insert_at(slot, keys[i], static_cast<std::uint32_t>(i));
  }
  // Every later search for it would pass the 64 others.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const VertexIndexMap::Slot slot = map.find(keys[i]);
    ASSERT_TRUE(slot.found);
    EXPECT_EQ(map.value_at(slot), i);
    EXPECT_LE(slot.probes, VertexIndexSlots::kLongProbe);
  }
}

// `triples` twice, first in order and then backwards (and the first again
// until the count is a multiple of 3).
std::vector<VertexKey> twice(const std::vector<VertexKey>& triples) {
  std::vector<VertexKey> uses(triples);
  uses.insert(uses.end(), triples.rbegin(), triples.rend());
  while (uses.size() % 3 != 0) uses.push_back(triples.front());
  return uses;
}

// An OBJ text of triangles that use the (0-based) triples `uses` in turn,
// with `positions`, `textures` and `normals` values, each holding its own
// number.
std::string obj_text(const std::vector<VertexKey>& uses, std::int64_t positions,
                     std::int64_t textures, std::int64_t normals) {
  std::string text;
  for (std::int64_t i = 0; i < positions; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  for (std::int64_t i = 0; i < textures; ++i) text += "vt " + std::to_string(i) + " 0\n";
  for (std::int64_t i = 0; i < normals; ++i) text += "vn " + std::to_string(i) + " 0 0\n";
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const VertexKey& k = uses[i];
    text += (i % 3 == 0 ? "f " : " ") + std::to_string(k.p + 1) + "/" + std::to_string(k.t + 1) +
            "/" + std::to_string(k.n + 1) + (i % 3 == 2 ? "\n" : "");
  }
  return text;
}

// Numbers each of `values` by its first use; the values in that order go to
// `distinct`.
std::vector<std::uint32_t> first_use_numbers(const std::vector<std::int64_t>& values,
                                             std::vector<std::int64_t>& distinct) {
  std::map<std::int64_t, std::uint32_t> numbers;
  std::vector<std::uint32_t> out;
  for (const std::int64_t v : values) {
    const auto [at, added] = numbers.emplace(v, static_cast<std::uint32_t>(numbers.size()));
    if (added) distinct.push_back(v);
    out.push_back(at->second);
  }
  return out;
}

TEST(VertexIndexMap, LoadsNumberChosenTriplesAsOrdinaryOnes) {
  constexpr std::int64_t kPositions = 2, kTextures = 2600, kNormals = 64;
  // Chosen: texture numbers 64 apart (which fill one stretch of the
  // separate lists' table), then triples of one position that collide
  // under the fixed mixer (which fill one stretch of the shared table).
  std::vector<VertexKey> chosen;
  for (std::int64_t j = 0; j < 40; ++j) chosen.push_back({1, 64 * j, 0});
  for (const VertexKey& k : colliding_triples(0, kTextures, kNormals)) chosen.push_back(k);
  ASSERT_GE(chosen.size(), 150u);
  std::vector<VertexKey> ordinary;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(chosen.size()); ++i) {
    ordinary.push_back({i % kPositions, i, i % kNormals});
  }

  for (const std::vector<VertexKey>* triples : {&chosen, &ordinary}) {
    const std::vector<VertexKey> uses = twice(*triples);
    const std::string text = obj_text(uses, kPositions, kTextures, kNormals);
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(std::string(triples == &chosen ? "chosen" : "ordinary") +
                   (shared ? ", shared" : ", separate"));
      MemoryInput input(text);
      const ObjLoadResult result =
          load_obj_models(input, {std::nullopt, shared, true, false, false},
                          [](std::string_view) -> MtlParseResult {
                            return ObjLoadFailure{ObjLoadError::OpenFileFailed, 0};
                          });
      ASSERT_TRUE(std::holds_alternative<ObjLoadSuccess>(result));
      const ObjMesh& mesh = std::get<ObjLoadSuccess>(result).models.at(0).mesh;
      const auto list = [](const PodBuffer<std::uint32_t>& indices) {
        return std::vector<std::uint32_t>(indices.begin(), indices.end());
      };
      std::vector<std::int64_t> p, t, n;
      for (const VertexKey& k : uses) {
        p.push_back(k.p);
        t.push_back(k.t);
        n.push_back(k.n);
      }
      if (shared) {
        // One number per distinct triple, each vertex holding its triple's values.
        std::vector<std::int64_t> codes, distinct;
        for (const VertexKey& k : uses) codes.push_back((k.p * kTextures + k.t) * kNormals + k.n);
        EXPECT_EQ(list(mesh.indices), first_use_numbers(codes, distinct));
        ASSERT_EQ(mesh.tex_coords.size(), 2 * distinct.size());
        for (std::size_t v = 0; v < distinct.size(); ++v) {
          EXPECT_EQ(mesh.positions[3 * v], distinct[v] / (kTextures * kNormals));
          EXPECT_EQ(mesh.tex_coords[2 * v], distinct[v] / kNormals % kTextures);
          EXPECT_EQ(mesh.normals[3 * v], distinct[v] % kNormals);
        }
      } else {
        // A list of its own for each of the three numbers.
        std::vector<std::int64_t> dp, dt, dn;
        EXPECT_EQ(list(mesh.indices), first_use_numbers(p, dp));
        EXPECT_EQ(list(mesh.tex_coord_indices), first_use_numbers(t, dt));
        EXPECT_EQ(list(mesh.normal_indices), first_use_numbers(n, dn));
        ASSERT_EQ(mesh.tex_coords.size(), 2 * dt.size());
        for (std::size_t v = 0; v < dt.size(); ++v) EXPECT_EQ(mesh.tex_coords[2 * v], dt[v]);
      }
    }
  }
}

}  // namespace
