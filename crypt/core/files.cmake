# Container format, input list rules and the file operations.
target_sources(kuvo_crypt_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/trailer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container_format.h
  ${CMAKE_CURRENT_LIST_DIR}/block_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ops_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encrypt_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restore_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decrypt_files.cpp)
