#pragma once
// A text of every number a read GOCAD collection holds, by its bits, so that
// tests and the text fuzz target can compare two reads of one input exactly:
// the members' points, elements, and column values with their empty
// elements, and where packed parts end; or the report the read failed with.

#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "orvex_geometry/collection.hpp"
#include "orvex_geometry/property_container_types.hpp"
#include "platform/error_report.hpp"

namespace gocad_test {

inline std::string collection_bits(const orvex_geometry::GeometryCollection& collection) {
  namespace og = orvex_geometry;
  std::string out;
  auto bits = [&](double v) { out += std::to_string(std::bit_cast<std::uint64_t>(v)) + ' '; };
  auto points = [&](const auto& list) {
    for (const og::Point& p : list) {
      bits(p.x);
      bits(p.y);
      bits(p.z);
    }
    out += '\n';
  };
  for (const og::Property& column : collection.header.columns) out += column.name.str() + '\n';
  for (const og::EmptyMemberRepeat& repeat : collection.empty_repeats) {
    out += "empty " + std::to_string(repeat.member) + '+' + std::to_string(repeat.repeats) + '\n';
  }
  for (const og::PackedParts& packed : collection.packed) {
    out += "packed " + std::to_string(packed.member) + ':';
    for (const og::PartEnd& end : packed.ends) {
      out += ' ' + std::to_string(end.vertices) + '/' + std::to_string(end.elements);
    }
    for (const og::EmptyMemberRepeat& empty : packed.empty_after) {
      out += " empty " + std::to_string(empty.member) + '+' + std::to_string(empty.repeats);
    }
    for (const og::RowShift& shift : packed.row_shifts) {
      out += " shift " + std::to_string(shift.end) + '+' + std::to_string(shift.shift);
    }
    out += '\n';
  }
  for (const og::Geometry& member : collection.members) {
    member.visit([&](const auto& payload) {
      if constexpr (requires { payload.points; }) {
        points(payload.points);
      } else if constexpr (requires { payload.vertices.size(); }) {
        points(payload.vertices);
        for (const auto& element : payload.elements) {
          if constexpr (requires { element.start; }) {
            out += std::to_string(element.start) + ' ' + std::to_string(element.end) + ' ';
          } else {
            for (const std::uint64_t v : element.vertices) out += std::to_string(v) + ' ';
          }
        }
        out += '\n';
      }
      if constexpr (requires { payload.header.columns; }) {
        for (const og::Property& column : payload.header.columns) {
          out += column.name.str() + ':';
          for (std::uint64_t i = 0; i < column.len(); ++i) {
            if (const auto* f32 = column.template as<og::Float32Column>()) {
              bits(f32->get(i).value_or(-1.5f));
            } else if (const auto* f64 = column.template as<og::Float64Column>()) {
              bits(f64->get(i).value_or(-1.5));
            } else if (const auto* i64 = column.template as<og::Int64Column>()) {
              out += i64->get(i) ? std::to_string(*i64->get(i)) + ' ' : "- ";
            } else {
              out += column.values->is_no_data(i) ? "- " : "? ";
            }
          }
          out += '\n';
        }
      }
    });
  }
  return out;
}

// collection_bits of what `read` gives, or "report: " and the long form of
// the report it throws.
inline std::string read_bits(const std::function<orvex_geometry::GeometryCollection()>& read) {
  try {
    return collection_bits(read());
  } catch (const platform::ErrorReport& report) {
    return "report: " + report.long_form();
  }
}

}  // namespace gocad_test
