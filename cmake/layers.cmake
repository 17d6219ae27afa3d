# The module layer order, lowest first. A module may include and link only
# modules of a lower layer; modules sharing a layer (written "a,b") may not
# reach each other. Read by the root CMakeLists.txt and by check_layers.cmake.
set(QV_LAYERS platform core base data media,gui world units render ai battle ingame net screens app)

# Written exceptions, "<file>:<modules it may include>" and, at link time,
# "<module>:<modules it may link>". There are none: where a lower module must
# call a higher one, the higher one registers a function (the world's battle
# steps: World_RegisterStep).
set(QV_UPWARD_ALLOWED "")
set(QV_UPWARD_LINK_ALLOWED "")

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
