# Compiles every GLSL file of a folder to <output>/<file>.spv and validates the
# SPIR-V. Includes (*.glsl) are dependencies, not programs.
function(velmora_add_shaders target source_dir output_dir)
  file(GLOB stages CONFIGURE_DEPENDS
    ${source_dir}/*.comp ${source_dir}/*.vert ${source_dir}/*.frag
    ${source_dir}/*.task ${source_dir}/*.mesh ${source_dir}/*.rgen
    ${source_dir}/*.rmiss ${source_dir}/*.rchit)
  file(GLOB includes CONFIGURE_DEPENDS ${source_dir}/*.glsl ${CMAKE_SOURCE_DIR}/shaders/include/*.glsl)
  set(outputs)
  foreach(stage ${stages})
    get_filename_component(name ${stage} NAME)
    set(spv ${output_dir}/${name}.spv)
    add_custom_command(
      OUTPUT ${spv}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND ${GLSLC} --target-env=vulkan1.3 -O -I ${CMAKE_SOURCE_DIR}/shaders/include -I ${source_dir}
              -o ${spv} ${stage}
      COMMAND ${SPIRV_VAL} --target-env vulkan1.3 ${spv}
      DEPENDS ${stage} ${includes}
      COMMENT "Compiling shader ${name}"
      VERBATIM)
    list(APPEND outputs ${spv})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
