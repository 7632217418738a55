# The layers of the tree and the includes allowed between them, bottom to top, as
# docs/ARCHITECTURE.md draws them. cmake/check_includes.cmake holds every #include of the
# tree against this table.
#
# layer(<name> DIRS <folders owned, relative to the root> [USES <layers below it>])
#
# A layer may include its own headers and those of every layer it USES, directly or through
# another (the closure). Test code (anything under a tests/ or testing/ folder) may also use
# the Xvfb fixture in libs/testing. A folder belongs to the layer with the longest matching
# DIRS entry.

layer(common            DIRS libs/common)
layer(corvell_json      DIRS libs/corvell                 USES common)
layer(corvell_kinds     DIRS libs/corvell/kinds           USES corvell_json)
layer(corvell_records   DIRS libs/corvell/records         USES corvell_kinds)
layer(xlink             DIRS libs/xlink                   USES common)
layer(pendrel           DIRS libs/pendrel                 USES corvell_json)
layer(ketterin          DIRS libs/ketterin                USES corvell_kinds)
layer(trevolt           DIRS libs/trevolt                 USES xlink)
layer(corvell_storage   DIRS libs/corvell/storage         USES pendrel corvell_records)
layer(corvell_monitors  DIRS libs/corvell/monitors        USES trevolt corvell_records)
layer(glimwick          DIRS libs/glimwick                USES ketterin)
layer(fennick           DIRS libs/fennick                 USES glimwick corvell_storage)
layer(lassock           DIRS libs/lassock                 USES ketterin corvell_records)
layer(wendle            DIRS libs/wendle                  USES xlink corvell_json)
layer(testing           DIRS libs/testing                 USES xlink)

# The engine: its core, then the window and renderer beside it, then what builds on those.
layer(ostrel            DIRS libs/ostrel/include libs/ostrel/src libs/ostrel/tests USES common)
layer(ostrel_diagnostics DIRS libs/ostrel/diagnostics     USES ostrel)
layer(ostrel_window     DIRS libs/ostrel/window           USES ostrel xlink)
layer(ostrel_render     DIRS libs/ostrel/render           USES ostrel_window)
layer(ostrel_picking    DIRS libs/ostrel/picking          USES ostrel_render)
layer(ostrel_gltf       DIRS libs/ostrel/gltf             USES ostrel_render)
layer(ostrel_gui        DIRS libs/ostrel/gui              USES ostrel_picking)

# The program on top of everything; the benchmarks beside it (they may measure the program's
# own systems, such as its menu).
layer(tessary           DIRS tessary
      USES ostrel_gui ostrel_gltf ostrel_diagnostics fennick lassock wendle corvell_monitors)
layer(bench             DIRS bench
      USES tessary ostrel_gui fennick trevolt)

# The Flutter plug-in shares nothing with the rest, either way.
layer(halcott           DIRS halcott)

# Edges the table itself must never grow, whoever edits it.
never_reaches(glimwick fennick trevolt wendle pendrel corvell_storage lassock xlink ketterin
              REACHES ostrel ostrel_window ostrel_render ostrel_picking ostrel_gui ostrel_gltf ostrel_diagnostics)
never_reaches(ostrel ostrel_window ostrel_render ostrel_picking ostrel_gui ostrel_gltf ostrel_diagnostics
              REACHES tessary)
