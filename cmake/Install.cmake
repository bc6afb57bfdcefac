# Install rules: placeholder until packaging lands.
