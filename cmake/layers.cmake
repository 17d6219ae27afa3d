# The module layer order, lowest first. A module may include and link only
# modules of a lower layer; modules sharing a layer (written "a,b") may not
# reach each other. Read by the root CMakeLists.txt and by check_layers.cmake.
set(QV_LAYERS platform core base data media,gui world units render ai battle ingame net screens app)

# The one written exception: the world owns the battle's lifetime, so its
# create/destroy steps reach the layers above it. Entries are
# "<file>:<modules it may include>".
set(QV_UPWARD_ALLOWED
  "src/world/world.cpp:units,render,ai,battle,net")
# The same exception at link time: the modules those calls live in.
set(QV_UPWARD_LINK_ALLOWED "world:units,render,ai,battle,net")

# Sets out to the layer index of a module, or -1 for a name outside the order.
function(qv_layer_rank module out)
  set(rank 0)
  foreach(layer ${QV_LAYERS})
    string(REPLACE "," ";" names "${layer}")
    if(module IN_LIST names)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# Every module name, lowest layer first.
string(REPLACE "," ";" QV_ALL_MODULES "${QV_LAYERS}")

# Sets out to TRUE when "from" may reach "to": a lower layer, or an entry of
# the given exception list ("<key>:<modules>") for key.
function(qv_may_reach from to key allowed out)
  qv_layer_rank(${from} rf)
  qv_layer_rank(${to} rt)
  if(from STREQUAL to OR (rt GREATER_EQUAL 0 AND rt LESS rf))
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(entry ${allowed})
    string(FIND "${entry}" ":" colon)
    string(SUBSTRING "${entry}" 0 ${colon} entryKey)
    math(EXPR start "${colon} + 1")
    string(SUBSTRING "${entry}" ${start} -1 entryMods)
    string(REPLACE "," ";" entryMods "${entryMods}")
    if(entryKey STREQUAL key AND to IN_LIST entryMods)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()
