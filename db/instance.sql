-- Dictionary views of the database instance that the backup and restore read, over the list of
-- files at rest that the instance stand-in (tools/instance) writes into the running cluster's
-- directory at start (tovek_instance.list: "file|group|path", "spfile|path", "sid|..",
-- "edition|XE or SE", "version|..", "host|.."). Without that list (a plain cluster) the views
-- are empty and the instance is described by the server itself.
-- Run as the superuser in the application database (db/setup with TOVEK_INSTANCE_SQL=1).
CREATE SCHEMA IF NOT EXISTS sys;
GRANT USAGE ON SCHEMA sys TO PUBLIC;
CREATE SCHEMA IF NOT EXISTS tovek_compat;
GRANT USAGE ON SCHEMA tovek_compat TO PUBLIC;

-- The list's lines as (kind, group, value); reading a server file needs the superuser, hence
-- SECURITY DEFINER with a fixed search path.
CREATE OR REPLACE FUNCTION sys.tovek_instance_entries()
RETURNS TABLE (kind text, file_group integer, value text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  content text := pg_read_file('tovek_instance.list', 0, 1048576, true);
  line text;
  parts text[];
BEGIN
  IF content IS NULL THEN
    RETURN;
  END IF;
  FOREACH line IN ARRAY string_to_array(content, E'\n') LOOP
    CONTINUE WHEN line = '';
    parts := string_to_array(line, '|');
    IF parts[1] = 'file' THEN
      kind := 'file'; file_group := parts[2]::integer;
      value := array_to_string(parts[3:], '|');
    ELSE
      kind := parts[1]; file_group := NULL; value := array_to_string(parts[2:], '|');
    END IF;
    RETURN NEXT;
  END LOOP;
END;
$$;
REVOKE ALL ON FUNCTION sys.tovek_instance_entries() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION sys.tovek_instance_entries() TO PUBLIC;

CREATE OR REPLACE FUNCTION sys.tovek_instance_value(p_kind text) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT e.value FROM sys.tovek_instance_entries() e WHERE e.kind = p_kind LIMIT 1
$$;

CREATE OR REPLACE VIEW sys.v_$datafile AS
SELECT e.value AS name FROM sys.tovek_instance_entries() e WHERE e.kind = 'file' AND e.file_group = 0;
CREATE OR REPLACE VIEW sys.v_$logfile AS
SELECT e.value AS member FROM sys.tovek_instance_entries() e WHERE e.kind = 'file' AND e.file_group = 1;
CREATE OR REPLACE VIEW sys.v_$controlfile AS
SELECT e.value AS name FROM sys.tovek_instance_entries() e WHERE e.kind = 'file' AND e.file_group = 2;
CREATE OR REPLACE VIEW sys.v_$tempfile AS
SELECT e.value AS name FROM sys.tovek_instance_entries() e WHERE e.kind = 'file' AND e.file_group = 3;
GRANT SELECT ON sys.v_$datafile, sys.v_$logfile, sys.v_$controlfile, sys.v_$tempfile TO PUBLIC;

-- Instance parameters: only "spfile" is described.
CREATE OR REPLACE VIEW tovek_compat."v$parameter" AS
SELECT 'spfile'::text AS name, coalesce(sys.tovek_instance_value('spfile'), '') AS value;
CREATE OR REPLACE VIEW tovek_compat."v$parameter2" AS
SELECT name, value FROM tovek_compat."v$parameter";
GRANT SELECT ON tovek_compat."v$parameter", tovek_compat."v$parameter2" TO PUBLIC;

CREATE OR REPLACE VIEW tovek_compat.product_component_version AS
SELECT CASE WHEN coalesce(sys.tovek_instance_value('edition'), 'SE') = 'XE'
            THEN 'Oracle Database 10g Express Edition Release '
            ELSE 'Oracle Database 10g Release ' END
       || coalesce(sys.tovek_instance_value('version'), '10.2.0.1.0') || ' - Product' AS product,
       coalesce(sys.tovek_instance_value('version'), '10.2.0.1.0') AS version,
       'Production'::text AS status;
GRANT SELECT ON tovek_compat.product_component_version TO PUBLIC;

-- The session's context: the instance's host and database name.
CREATE OR REPLACE FUNCTION tovek_compat.sys_context(p_namespace text, p_parameter text)
RETURNS text LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN upper(p_namespace) <> 'USERENV' THEN NULL
              WHEN upper(p_parameter) = 'HOST'
                THEN coalesce(sys.tovek_instance_value('host'), inet_server_addr()::text, 'localhost')
              WHEN upper(p_parameter) = 'DB_NAME'
                THEN coalesce(sys.tovek_instance_value('sid'), current_database())
              WHEN upper(p_parameter) = 'SESSION_USER' THEN upper(session_user::text)
              ELSE NULL END
$$;
GRANT EXECUTE ON FUNCTION tovek_compat.sys_context(text, text) TO PUBLIC;
