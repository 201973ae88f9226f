#pragma once
// The GOCAD line item that an answer of the direct path (parse_direct_line)
// stands for, so that tests and the text fuzz target can compare it with
// what the general grammar reads.

#include <vector>

#include "orvex_parsers/gocad/body_lines.hpp"

namespace gocad_test {

inline orvex_parsers::GocadLine direct_item(const orvex_parsers::DirectLine& d,
                                            const std::vector<orvex_parsers::LineValue>& values) {
  using orvex_parsers::DirectLine;
  using L = orvex_parsers::GocadLine;
  switch (d.kind) {
    case DirectLine::Kind::Vertex:
      return L::Vertex{d.ids[0], d.x, d.y, d.z, values};
    case DirectLine::Kind::Atom:
      return L::Atom{d.ids[0], d.ids[1], values};
    case DirectLine::Kind::Triangle:
      return L::Triangle{{d.ids[0], d.ids[1], d.ids[2]}};
    case DirectLine::Kind::Segment:
      return L::LineSegment{{d.ids[0], d.ids[1]}};
    case DirectLine::Kind::Tetrahedron:
      return L::Tetrahedron{{d.ids[0], d.ids[1], d.ids[2], d.ids[3]}};
  }
  return L::END{};
}

}  // namespace gocad_test
