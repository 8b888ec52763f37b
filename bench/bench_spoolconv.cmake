# The converter runs as a whole process, as the driver starts it; the bench finds it beside itself.
add_dependencies(${name} spoolconv)
