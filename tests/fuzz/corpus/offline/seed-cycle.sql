-- base: seed-minimal.db
-- Two tasks each the other's parent, and a task whose parent is missing.
INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('cy-a', 'a', 1, 1), ('cy-b', 'b', 1, 1), ('orphan', 'o', 1, 1);
INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, created_at) VALUES
  ('cy-a', 'cy-a', 'HOAKpc239mHbmA6NY4VT-', 'cy-b', 1, 1), ('cy-b', 'cy-b', 'HOAKpc239mHbmA6NY4VT-', 'cy-a', 2, 1),
  ('orphan', 'orphan', 'gone', 'gone', 5, 1);
