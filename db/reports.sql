-- Report tables (report forms, their data queries, variables, menu placement and access rights)
-- and the package pck_report through which the report loader writes them, as a schema of
-- routines. Run as the superuser in the application database; :owner names the schema owner,
-- who owns everything created here. Every routine takes its values as parameters.
SET ROLE :"owner";
SET search_path = :"owner", tovek_compat, oracle, public;

CREATE TABLE IF NOT EXISTS rm_menu (
  menu_id   varchar(12) PRIMARY KEY,
  menu_name varchar(200)
);

CREATE TABLE IF NOT EXISTS rm_folder (
  folder_id   varchar(12) PRIMARY KEY,
  menu_id     varchar(12) REFERENCES rm_menu (menu_id),
  folder_name varchar(200)
);

CREATE TABLE IF NOT EXISTS rm_dfm (
  dfm_id         varchar(12) PRIMARY KEY,
  title          varchar(200),
  dfm            text,
  pre_script     text,
  post_script    text,
  note           varchar(4000),
  is_show        numeric(1) NOT NULL DEFAULT 1,
  short_title    varchar(200) NOT NULL,
  report_icon    bytea,
  report_type    numeric(5) NOT NULL DEFAULT 0,
  excel_template bytea,
  login          varchar(200) NOT NULL,
  report_date    timestamp(0) NOT NULL,
  is_log         numeric(1) NOT NULL DEFAULT 0,
  is_read_only   numeric(1) NOT NULL DEFAULT 0,
  folder_id      varchar(12)
);

CREATE TABLE IF NOT EXISTS rm_report (
  report_id    varchar(12) PRIMARY KEY,
  menu_caption varchar(200),
  dfm_id       varchar(12) NOT NULL REFERENCES rm_dfm (dfm_id)
);

CREATE TABLE IF NOT EXISTS rm_pipeline (
  pipeline_id        varchar(12) PRIMARY KEY,
  sql_text           text,
  pipeline_name      varchar(40) NOT NULL,
  report_id          varchar(12) NOT NULL REFERENCES rm_report (report_id),
  pipeline_order     numeric(8) NOT NULL DEFAULT 0,
  pipeline_type      numeric(5) NOT NULL DEFAULT 0,
  master_pipeline_id varchar(12)
);

CREATE TABLE IF NOT EXISTS rm_variables (
  variable_id       varchar(12) PRIMARY KEY,
  sql_text          varchar(4000),
  var_title         varchar(200) NOT NULL,
  var_type          numeric(5) NOT NULL,
  var_field_list    varchar(40),
  var_field         varchar(40) NOT NULL,
  is_visible        numeric(1) NOT NULL,
  var_variants_type numeric(5) NOT NULL,
  default_value     varchar(200),
  is_centralized    numeric(1) NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS rm_query_variables (
  variable_id    varchar(12) NOT NULL REFERENCES rm_variables (variable_id),
  report_id      varchar(12) NOT NULL REFERENCES rm_report (report_id),
  caption        varchar(80),
  variable_order numeric,
  PRIMARY KEY (report_id, variable_id)
);

-- Access rows and folder links are the installation's own settings: they outlive a reload of
-- the report, so they carry no reference that would force their removal with it.
CREATE TABLE IF NOT EXISTS rm_dfm_access (
  rm_dfm_access_id varchar(12) PRIMARY KEY,
  dfm_id           varchar(12) NOT NULL,
  role_mask        varchar(40) NOT NULL
);

CREATE TABLE IF NOT EXISTS rm_folder_access (
  rm_folder_access_id varchar(12) PRIMARY KEY,
  folder_id           varchar(12) NOT NULL,
  role_mask           varchar(40) NOT NULL
);

CREATE SEQUENCE IF NOT EXISTS rmfolder_rmdfm_seq;

CREATE TABLE IF NOT EXISTS rmfolder_rmdfm (
  rmfolder_rmdfm_id varchar(12) PRIMARY KEY,
  folder_id         varchar(12) NOT NULL,
  dfm_id            varchar(12) NOT NULL,
  menu_order        numeric(8),
  UNIQUE (folder_id, dfm_id)
);

CREATE SCHEMA IF NOT EXISTS pck_report AUTHORIZATION :"owner";

CREATE OR REPLACE PROCEDURE pck_report.menu_insert(i_menu_id varchar, i_menu_name varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_menu (menu_id, menu_name) VALUES (i_menu_id, i_menu_name);
$$;

CREATE OR REPLACE PROCEDURE pck_report.menu_update(i_menu_id varchar, i_menu_name varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_menu SET menu_name = i_menu_name WHERE menu_id = i_menu_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.folder_insert(i_folder_id varchar, i_menu_id varchar,
                                                     i_folder_name varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_folder (folder_id, menu_id, folder_name)
  VALUES (i_folder_id, i_menu_id, i_folder_name);
$$;

CREATE OR REPLACE PROCEDURE pck_report.folder_update(i_folder_id varchar, i_menu_id varchar,
                                                     i_folder_name varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_folder SET menu_id = i_menu_id, folder_name = i_folder_name
   WHERE folder_id = i_folder_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.form_insert(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text,
  i_note varchar, i_is_show numeric, i_short_title varchar, i_report_icon bytea,
  i_report_type numeric, i_excel_template bytea, i_login varchar, i_report_date timestamp,
  i_is_log numeric, i_is_read_only numeric)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_dfm (dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title,
                      report_icon, report_type, excel_template, login, report_date, is_log,
                      is_read_only)
  VALUES (i_dfm_id, i_title, i_dfm, i_pre_script, i_post_script, i_note, i_is_show,
          i_short_title, i_report_icon, i_report_type, i_excel_template, i_login, i_report_date,
          i_is_log, coalesce(i_is_read_only, 0));
$$;

CREATE OR REPLACE PROCEDURE pck_report.form_update(
  i_dfm_id varchar, i_title varchar, i_dfm text, i_pre_script text, i_post_script text,
  i_note varchar, i_is_show numeric, i_short_title varchar, i_report_icon bytea,
  i_report_type numeric, i_excel_template bytea, i_login varchar, i_report_date timestamp,
  i_is_log numeric)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_dfm
     SET title = i_title, dfm = i_dfm, pre_script = i_pre_script, post_script = i_post_script,
         note = i_note, is_show = i_is_show, short_title = i_short_title,
         report_icon = i_report_icon, report_type = i_report_type,
         excel_template = i_excel_template, login = i_login, report_date = i_report_date,
         is_log = i_is_log
   WHERE dfm_id = i_dfm_id;
$$;

-- Removes an installed report before it is loaded again: its row, reports, pipelines and query
-- variables. Access rows and folder links stay (they are the installation's settings).
CREATE OR REPLACE PROCEDURE pck_report.form_delete_all(i_dfm_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  DELETE FROM rm_query_variables
   WHERE report_id IN (SELECT report_id FROM rm_report WHERE dfm_id = i_dfm_id);
  DELETE FROM rm_pipeline
   WHERE report_id IN (SELECT report_id FROM rm_report WHERE dfm_id = i_dfm_id);
  DELETE FROM rm_report WHERE dfm_id = i_dfm_id;
  DELETE FROM rm_dfm WHERE dfm_id = i_dfm_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.report_insert(i_report_id varchar, i_menu_caption varchar,
                                                     i_dfm_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_report (report_id, menu_caption, dfm_id)
  VALUES (i_report_id, i_menu_caption, i_dfm_id);
$$;

CREATE OR REPLACE PROCEDURE pck_report.report_update(i_report_id varchar, i_menu_caption varchar,
                                                     i_dfm_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_report SET menu_caption = i_menu_caption, dfm_id = i_dfm_id
   WHERE report_id = i_report_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.pipeline_insert(
  i_pipeline_id varchar, i_sql_text text, i_pipeline_name varchar, i_report_id varchar,
  i_master_pipeline_id varchar, i_pipeline_order numeric DEFAULT 0,
  i_pipeline_type numeric DEFAULT 0)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_pipeline (pipeline_id, sql_text, pipeline_name, report_id, pipeline_order,
                           pipeline_type, master_pipeline_id)
  VALUES (i_pipeline_id, i_sql_text, i_pipeline_name, i_report_id,
          coalesce(i_pipeline_order, 0), coalesce(i_pipeline_type, 0), i_master_pipeline_id);
$$;

CREATE OR REPLACE PROCEDURE pck_report.pipeline_update(
  i_pipeline_id varchar, i_sql_text text, i_pipeline_name varchar, i_pipeline_order numeric,
  i_pipeline_type numeric, i_master_pipeline_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_pipeline
     SET sql_text = i_sql_text, pipeline_name = i_pipeline_name,
         pipeline_order = i_pipeline_order, pipeline_type = i_pipeline_type,
         master_pipeline_id = i_master_pipeline_id
   WHERE pipeline_id = i_pipeline_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.variables_insert(
  i_variable_id varchar, i_sql_text varchar, i_var_title varchar, i_var_type numeric,
  i_var_field_list varchar, i_var_field varchar, i_is_visible numeric,
  i_var_variants_type numeric, i_default_value varchar, i_is_centralized numeric)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_variables (variable_id, sql_text, var_title, var_type, var_field_list,
                            var_field, is_visible, var_variants_type, default_value,
                            is_centralized)
  VALUES (i_variable_id, i_sql_text, i_var_title, i_var_type, i_var_field_list, i_var_field,
          i_is_visible, i_var_variants_type, i_default_value, coalesce(i_is_centralized, 0));
$$;

CREATE OR REPLACE PROCEDURE pck_report.variables_update(
  i_variable_id varchar, i_sql_text varchar, i_var_title varchar, i_var_type numeric,
  i_var_field_list varchar, i_var_field varchar, i_is_visible numeric,
  i_var_variants_type numeric, i_default_value varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_variables
     SET sql_text = i_sql_text, var_title = i_var_title, var_type = i_var_type,
         var_field_list = i_var_field_list, var_field = i_var_field, is_visible = i_is_visible,
         var_variants_type = i_var_variants_type, default_value = i_default_value
   WHERE variable_id = i_variable_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.query_variables_insert(
  i_variable_id varchar, i_report_id varchar, i_caption varchar, i_variable_order numeric)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_query_variables (variable_id, report_id, caption, variable_order)
  VALUES (i_variable_id, i_report_id, i_caption, i_variable_order);
$$;

-- A query variable is keyed by its report and variable: the update names both, so the same
-- variable of another report is left alone.
CREATE OR REPLACE PROCEDURE pck_report.query_variables_update(
  i_variable_id varchar, i_caption varchar, i_variable_order numeric, i_report_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_query_variables SET caption = i_caption, variable_order = i_variable_order
   WHERE variable_id = i_variable_id AND report_id = i_report_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.report_access_insert(
  i_role_mask varchar, i_dfm_id varchar, i_rm_dfm_access_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_dfm_access (rm_dfm_access_id, dfm_id, role_mask)
  VALUES (i_rm_dfm_access_id, i_dfm_id, i_role_mask);
$$;

CREATE OR REPLACE PROCEDURE pck_report.report_access_update(
  i_role_mask varchar, i_dfm_id varchar, i_rm_dfm_access_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_dfm_access SET role_mask = i_role_mask, dfm_id = i_dfm_id
   WHERE rm_dfm_access_id = i_rm_dfm_access_id;
$$;

CREATE OR REPLACE PROCEDURE pck_report.folder_access_insert(
  i_role_mask varchar, i_folder_id varchar, i_rm_folder_access_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rm_folder_access (rm_folder_access_id, folder_id, role_mask)
  VALUES (i_rm_folder_access_id, i_folder_id, i_role_mask);
$$;

CREATE OR REPLACE PROCEDURE pck_report.folder_access_update(
  i_role_mask varchar, i_folder_id varchar, i_rm_folder_access_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_folder_access SET role_mask = i_role_mask, folder_id = i_folder_id
   WHERE rm_folder_access_id = i_rm_folder_access_id;
$$;

-- Puts a report into a folder (last in the folder's order) unless it is there already.
CREATE OR REPLACE PROCEDURE pck_report.dfm_link_insert(i_dst_folder_id varchar, i_dfm_id varchar)
LANGUAGE sql SET search_path FROM CURRENT AS $$
  INSERT INTO rmfolder_rmdfm (rmfolder_rmdfm_id, folder_id, dfm_id, menu_order)
  SELECT nextval('rmfolder_rmdfm_seq')::text, i_dst_folder_id, i_dfm_id,
         coalesce((SELECT max(menu_order) FROM rmfolder_rmdfm WHERE folder_id = i_dst_folder_id),
                  0) + 1
  ON CONFLICT (folder_id, dfm_id) DO NOTHING;
$$;

-- Large fields that a load left empty (a zero-length member) become null.
CREATE OR REPLACE PROCEDURE pck_report.clear_empty_blob()
LANGUAGE sql SET search_path FROM CURRENT AS $$
  UPDATE rm_dfm SET dfm = nullif(dfm, ''), pre_script = nullif(pre_script, ''),
                    post_script = nullif(post_script, ''),
                    report_icon = nullif(report_icon, ''::bytea),
                    excel_template = nullif(excel_template, ''::bytea)
   WHERE dfm = '' OR pre_script = '' OR post_script = '' OR octet_length(report_icon) = 0
      OR octet_length(excel_template) = 0;
  UPDATE rm_pipeline SET sql_text = NULL WHERE sql_text = '';
$$;

RESET ROLE;
