#pragma once
// The writers' entries: usd::write_file for USD ASCII scenes and write_obj
// for OBJ files with MTL libraries; convert_grids_to_meshes for writers that
// share one geometry.

#include "orvex_writers/file_writer.hpp"
#include "orvex_writers/grid_meshes.hpp"
#include "orvex_writers/obj_writer.hpp"
#include "orvex_writers/usd_writer.hpp"
#include "orvex_writers/writer_error.hpp"
