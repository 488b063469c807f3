# Compiler warnings and the sanitizer build, applied to every target of the project.
add_compile_options(-Wall -Wextra)
if(VANTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
