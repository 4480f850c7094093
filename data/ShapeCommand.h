// The SHAPE command of the shape provider ("MSDataShape"):
//
//   SHAPE {parent select} APPEND ({child select} RELATE parentColumn TO childColumn) AS name
//
// Keywords ignore case; spaces, tabs and line breaks may separate the parts.
// A select may hold braces only inside quoted literals, and each part must
// be a SELECT (it is refused before anything runs). Anything else is refused
// with kBadShapeCommand. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace data {

struct ShapeCommand {
  std::u16string parent_sql;
  std::u16string child_sql;
  std::u16string parent_column;
  std::u16string child_column;
  std::u16string name;  // of the child-rows column
};

// True when the text starts with the keyword SHAPE.
bool IsShapeCommand(std::u16string_view text);
// Raises kBadShapeCommand, naming what was expected where.
ShapeCommand ParseShapeCommand(std::u16string_view text);

}  // namespace data
