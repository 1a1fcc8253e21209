# Sanitizer builds: see PROZIFY_SANITIZE.
