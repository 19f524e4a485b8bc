// The .kuvo container: its layout (container_format.h), the compressed block
// (block_codec.h), files that appear only when complete (output_file.h), and
// the writer and reader of records (container_writer.h, container_reader.h).
#pragma once

#include "block_codec.h"
#include "container_format.h"
#include "container_reader.h"
#include "container_writer.h"
#include "output_file.h"
