-- base: seed-minimal.db
INSERT INTO schema_migrations (version, applied_at) SELECT MAX(version) + 1, 1 FROM schema_migrations;
